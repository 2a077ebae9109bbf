/*
 * Drives a finance page built from Qt widgets against a fresh database and checks both what the
 * user sees and what ends up stored. A typical test writes learners and ledger rows, builds the
 * page, queues the answers to the coming dialogs in a PromptScript, and then clicks a button or
 * calls the page. The answers have to be queued before that click, because forms, message boxes
 * and previews open inside the call and take them in order. Results are read back from the
 * widgets, from the script's log of prompts and with plain SQL. The environment, the prompt script
 * and the signed-in account are set up anew around each test, and a prompt no test foresaw fails
 * it in cleanup.
 */
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/pages/finance/FinancePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/RawPrinterTransport.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/devices/widgets/ThermalReceipt.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/platform/GeneratedFiles.h"
#include "core/ui/NumberEdit.h"
#include "support/DocumentTools.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;
using orvanta::test::HttpPeer;

namespace {

// Types a search and presses Enter, which applies it without waiting.
void financeSearch(QObject *parent, const char *name, const QString &text)
{
    // A failed QVERIFY in a helper returns from the helper alone; the calling test goes on and
    // fails through the recorded failure. Setting the text by itself starts the delayed search, so
    // the emitted signal stands in for the Enter key.
    auto *field = child<QLineEdit>(parent, name);
    QVERIFY(field);
    field->setText(text);
    emit field->returnPressed();
}

// Counts the rows the model holds at this moment, not those in the database. The ledger loads in
// portions, so 200 here can stand for a longer ledger, and a table not yet read counts 0.
int financeRows(QAbstractItemView *table)
{
    return table->model()->rowCount();
}

// Reads the display text through the model, so no cell has to be scrolled into view. A row or
// column outside the model gives an invalid index and with it an empty text, which shows up as a
// failed comparison instead of a crash.
QString financeCell(QAbstractItemView *table, int row, int column)
{
    return table->model()->index(row, column).data().toString();
}

// Same access as financeCell but for another item role, such as the alignment or the text colour,
// which the display text does not carry.
QVariant financeCellData(QAbstractItemView *table, int row, int column, int role)
{
    return table->model()->index(row, column).data(role);
}

// An invalid current index has row -1, so -1 is what the tests compare with when no row is chosen.
int currentRow(QAbstractItemView *table)
{
    return table->currentIndex().row();
}

// Goes through the view and not the selection model, so the view's own selection mode decides what
// becomes selected along with the current cell, as with a user's move.
void setCurrentRow(QAbstractItemView *table, int row, int column = 0)
{
    table->setCurrentIndex(table->model()->index(row, column));
}

// The role is passed on unchanged, blanks and odd capitals included, because the role tests depend
// on that. The full name is the text paymentFormStartsEmptyAndStoresWhatIsTyped expects in
// recorded_by, so change both together.
void signIn(const QString &role)
{
    UserAccount user;
    user.id = 7;
    user.username = QStringLiteral("grace");
    user.fullName = QStringLiteral("Grace Wanjiku");
    user.role = role;
    user.active = true;
    orvanta::test::signInAccount(user);
}

// Returns the learner's id, which record and the SQL checks take as student_id. The default grade
// matters to the batch invoice tests: learners made without a grade are the ones billed for Grade
// 4.
int learner(const QString &admissionNo, const QString &name, const QString &grade = QStringLiteral("Grade 4"))
{
    return insertLearner(admissionNo, name, grade);
}

// Stores one ledger row and hands back the record as it is after the store call. Tests that pass
// no receipt number read it from this returned copy, so the return must stay behind
// recordFeeTransaction.
FeeTransactionRecord record(int studentId, const QString &type, double amount, const QString &receiptNo = {})
{
    FeeTransactionRecord tx;
    tx.studentId = studentId;
    tx.txType = type;
    tx.amount = amount;
    tx.receiptNo = receiptNo;
    tx.votehead = QStringLiteral("Tuition");
    tx.paymentMethod = type == QLatin1String("PAYMENT") ? QStringLiteral("Cash") : QStringLiteral("Invoice");
    // The reference is made from the amount: 1234.5 gives REF-1234.5, the text
    // ledgerRowsAndColours expects in the ledger. Two rows of the same amount therefore share a
    // reference.
    tx.referenceCode = QStringLiteral("REF-%1").arg(amount);
    tx.term = QStringLiteral("Term 1");
    tx.academicYear = QStringLiteral("2026");
    // QVERIFY cannot be used here, as it returns without a value and this function returns a
    // record. A failed store is therefore logged, and the test fails later on the row it misses.
    if (!DatabaseManager::instance().recordFeeTransaction(tx))
        qWarning("could not record a fee transaction");
    return tx;
}

// The year is fixed at 2026, the same one record uses and the batch messages name. The grade goes
// in as given, so a test can also store a line for a grade such as "All Grades".
void addLine(const QString &grade, const QString &votehead, double amount, const QString &term = "Term 1")
{
    FeeStructureRecord line;
    line.gradeLevel = grade;
    line.term = term;
    line.academicYear = QStringLiteral("2026");
    line.votehead = votehead;
    line.amount = amount;
    QVERIFY(DatabaseManager::instance().addFeeStructureItem(line));
}

// Collects the texts from the top row down, so comparing the list checks the contents, the number
// of rows and their order in one step.
QStringList columnTexts(QAbstractItemView *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        texts << financeCell(table, row, column);
    return texts;
}

// Reads the first value of a query as a whole number. It serves for COUNT(*) and also for other
// single numbers, such as the MAX(id) that finds the newest payment. A NULL result reads as 0.
int count(const QString &sql, const QVariantList &values = {})
{
    return scalarOf(sql, values).toInt();
}

// Fills a page's own dialog and presses one of its buttons.
std::function<void(const PromptRequest &)> fillAndPress(
    std::function<void(QDialog *)> fill, const char *buttonName)
{
    // The returned function runs later, when the dialog opens, so fill is copied into it.
    // buttonName is kept as a bare pointer and must stay valid until then, which string literals
    // do.
    return [fill, buttonName](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        // The QVERIFY checks in here end just this callback. If one fails, the button is not
        // clicked and the dialog has not been answered by it.
        QVERIFY(dialog);
        fill(dialog);
        QPushButton *button = child<QPushButton>(dialog, buttonName);
        QVERIFY(button);
        button->click();
    };
}

// Fills the payment form as a bursar does: a learner of the list, a method,
// a reference and the amount typed.
void fillPayment(
    QDialog *dialog, int learnerIndex, const QString &method, const QString &reference, const QString &amount)
{
    // An index of -1 clears the choice; the "no learner" row of the refusal table uses this to
    // submit the form without a learner.
    child<QComboBox>(dialog, "paymentLearnerCombo")->setCurrentIndex(learnerIndex);
    auto *methods = child<QComboBox>(dialog, "paymentMethodCombo");
    // findText returns -1 for a text that is not in the list, and setting -1 leaves the combo
    // without a choice. A misspelt method in a test thus shows up as the form's complaint about a
    // missing method.
    methods->setCurrentIndex(methods->findText(method));
    child<QLineEdit>(dialog, "paymentReferenceEdit")->setText(reference);
    child<QLineEdit>(dialog, "paymentAmountEdit")->setText(amount);
}

// Defaults give a complete payment for the first learner in the list. With an invoice of 20,000
// before it, the default 15,000 leaves a balance of 5,000, which the alert test looks for.
std::function<void(QDialog *)> aPayment(const QString &method = QStringLiteral("Mobile Money"),
    const QString &reference = QStringLiteral("QK12AB"), const QString &amount = QStringLiteral("15000"))
{
    // The arguments are copied because the function is called after aPayment has returned, when
    // the dialog is on screen; references to them would be dangling by then.
    return [=](QDialog *dialog) { fillPayment(dialog, 0, method, reference, amount); };
}

// Fills the credit note form: the first learner, the first reason, the amount.
void fillCreditNote(QDialog *dialog, const QString &amount)
{
    // Index 0 relies on the order of the form's lists. The reason at index 0 is the text
    // creditNoteIssued later finds stored as the votehead, "Term Billing Correction".
    child<QComboBox>(dialog, "creditLearnerCombo")->setCurrentIndex(0);
    child<QComboBox>(dialog, "creditReasonCombo")->setCurrentIndex(0);
    child<QLineEdit>(dialog, "creditAmountEdit")->setText(amount);
}

// A button of a standard button box, by its role.
QPushButton *boxButton(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    // Null is returned both for a dialog without a button box and for a box without that button.
    // fillAndAccept uses the second case to fall back from Save to OK.
    auto *box = dialog->findChild<QDialogButtonBox *>();
    return box ? box->button(which) : nullptr;
}

std::function<void(const PromptRequest &)> fillAndAccept(std::function<void(QDialog *)> fill)
{
    // Like fillAndPress, but for dialogs whose confirming button has no object name of its own.
    // The fill function is copied because it runs after this call has returned.
    return [fill](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QVERIFY(dialog);
        fill(dialog);
        QPushButton *ok = boxButton(dialog, QDialogButtonBox::Save);
        // Some forms confirm with Save and others with OK. Save is tried first, so a box that had
        // both would be saved.
        if (!ok)
            ok = boxButton(dialog, QDialogButtonBox::Ok);
        QVERIFY(ok);
        ok->click();
    };
}

// Makes every write of the fee ledger fail with the given reason.
void refuseLedgerWrites(const QString &reason)
{
    // The trigger aborts INSERT statements on the ledger, so rows a test wants to have there must
    // be recorded before this is called. The reason is placed inside a quoted SQL text and must
    // not contain a single quote.
    execOrFail(QStringLiteral("CREATE TRIGGER refuse_ledger BEFORE INSERT ON fee_transactions "
                              "BEGIN SELECT RAISE(ABORT, '%1'); END")
                   .arg(reason));
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared. A slot ending in _data is not a test itself: it fills the table of rows for the slot
// of the same name without that ending, which then runs once per row.
class TestFinancePage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and for tests with a data
    // table around each single row, so rows cannot see one another's records.
    void init();
    void cleanup();

    // A data slot and its test are tied by name alone. Renaming one without the other leaves the
    // test without its rows, and QFETCH then has nothing to fetch.
    void tabsFollowTheRole_data();
    void tabsFollowTheRole();
    void splittersFollowThePageWidth();
    void scansNarrowTheLedger();
    void feeTabButtonsInTheirOrder();
    void searchFieldsTakeTheTyping();
    void expensesAndStoreTabsShowTheirRecords();
    void gradeListsFallBackOnTheCurricula();

    void emptyDatabase();
    void ledgerRowsAndColours();
    void searchReadsTheLedgerOnly();
    void ledgerLoadsAPageAtATime();
    void registeredPrinterInTheBanner();

    void feeActionsNeedTheFeeRight_data();
    void feeActionsNeedTheFeeRight();
    void paymentLinkOfAStoreKeeperIsRefused();

    void paymentFormStartsEmptyAndStoresWhatIsTyped();
    void paymentFormRefusesWhatIsMissing_data();
    void paymentFormRefusesWhatIsMissing();
    void paymentReceiptOpensWithoutWaitingForTheAlert();
    void paymentKeepsOneTermWhenTheSettingIsMissing();
    void paymentToATypedNameThatMatchesNobodyIsRefused();
    void refusedPaymentShowsTheReason_data();
    void refusedPaymentShowsTheReason();
    void aReferenceOfAnotherLearnerIsCreditedOnlyAsASplit();
    void cancelledPaymentStoresNothing();
    void formsWithoutLearners();

    void feeItemIsStored();
    void feeItemRefusals_data();
    void feeItemRefusals();
    void termFollowsTheSetting_data();
    void termFollowsTheSetting();
    void batchInvoiceBillsOnce();
    void batchInvoiceOpensOnTheFirstGradeWithLearners();
    void batchInvoiceRefusals_data();
    void batchInvoiceRefusals();

    void a4ReceiptOfTheSelectedOrNewestRow();
    void emptyLedgerPrintsNothing();
    void counterReceiptWithoutAPrinterIsSavedAsPdf();
    void counterReceiptRefusesOtherRows_data();
    void counterReceiptRefusesOtherRows();
    void counterReceiptOfAPrinterThatDidNotTakeItIsNotPrinted_data();
    void counterReceiptOfAPrinterThatDidNotTakeItIsNotPrinted();
    void counterReceiptPdfNameIsSafe();
    void counterReceiptAfterAReloadIsTheChosenOne();

    void feeLockPolicyDefaultsAndSave();
    void feeLockPolicyStoresWhatTheBoxShows_data();
    void feeLockPolicyStoresWhatTheBoxShows();
    void feeLockPolicyNotConfirmedWhenNotWritten();
    void feeLockPolicyCancel();

    void creditNoteIssued();
    void creditNoteInTheSchoolsCurrency();
    void refusedCreditNoteShowsTheReason();

    void statementReconcilerPostsAndReloadsTheLedger();
    void bursarySplitPostsAndReloadsTheLedger();
    void feeNoticesOpenFromTheFeeTab();

private:
    // Owns the test's folder and database. It is made first and released last, because the prompt
    // script, the pages and the temporary folder rely on it in between.
    std::unique_ptr<TestEnvironment> env;
    // Holds the queued answers and the log of the prompts that appeared. Each test gets a new one,
    // so counts such as prompts->count() start at 0.
    std::unique_ptr<PromptScript> prompts;
    // The TMPDIR value found before the test. A null array means that the variable was not set,
    // which differs from being set to an empty text.
    QByteArray m_oldTmp;
};

// The order matters: the environment must exist before its database and folder are used, and the
// account is signed in last, on a fresh database. Tests that need another role call signIn again
// before they build the page.
void TestFinancePage::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The receipt copies go to the program's folder under the system's
    // temporary folder: here one of the test's own, removed with it.
    m_oldTmp = qgetenv("TMPDIR");
    // The folder is made before TMPDIR names it, so that code asking for the temporary folder
    // finds one it can write to.
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("tmp"))));
    qputenv("TMPDIR", QFile::encodeName(env->path(QStringLiteral("tmp"))));
    // The catalogue and the localization manager are shared by the whole process. Without a reset,
    // a currency set by one test, such as the UGX of creditNoteInTheSchoolsCurrency, would still
    // apply in the next.
    CurriculumCatalog::instance().resetForTests();
    LocalizationManager::instance()->resetForTests();
    prompts = std::make_unique<PromptScript>();
    // The default role has the fee desk right, so tests that are not about rights can use the fee
    // actions straight away.
    signIn(QStringLiteral("Bursar"));
}

// Puts back the state shared by the process. The comparison stands last on purpose: a failing
// QCOMPARE returns at once, and anything after it, such as restoring TMPDIR, would be skipped.
void TestFinancePage::cleanup()
{
    // The number is saved before the script is destroyed and compared at the end, when the rest
    // has been undone.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    // Setting an empty account signs the test's user out, while the database of this test is still
    // there.
    DatabaseManager::instance().setCurrentUser(UserAccount());
    LocalizationManager::instance()->resetForTests();
    // Putting back an empty value for a variable that was not set would leave TMPDIR defined, so
    // the two cases are kept apart.
    if (m_oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmp);
    env.reset();
    QCOMPARE(unexpected, 0);
}

// ---- Shell ------------------------------------------------------------------

void TestFinancePage::tabsFollowTheRole_data()
{
    // Each row pairs a role text with whether it sees the store tab alone. The odd spellings check
    // that matching ignores case and outer blanks, and the two mixed roles check that a finance
    // role named beside the store role opens the finance tabs too.
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("storeOnly");
    QTest::newRow("bursar") << "Bursar" << false;
    QTest::newRow("principal") << "Principal" << false;
    QTest::newRow("storekeeper") << "Storekeeper" << true;
    QTest::newRow("inventory officer") << "  INVENTORY Officer " << true;
    QTest::newRow("store keeper and bursar") << "Store Keeper & Bursar" << false;
    QTest::newRow("store keeper and principal") << "Store / Principal" << false;
}

// A role confined to the store must not reach the other tabs by choosing them through openTab
// either. The test goes through the tabs shown at the start, the tabs asked for later, and what is
// loaded for each.
void TestFinancePage::tabsFollowTheRole()
{
    QFETCH(QString, role);
    QFETCH(bool, storeOnly);
    signIn(role);
    FinancePage page;
    auto *tabs = child<QTabWidget>(&page, "financeTabs");
    // Tabs are hidden and not removed, so the count stays 3 and the indexes used by openTab mean
    // the same tab for each role.
    QCOMPARE(tabs->count(), 3);
    // The doubled ampersand is how Qt writes a literal one in a tab title, where a single one
    // marks a shortcut key. tabText returns the text as it was set, so both appear here.
    QCOMPARE(tabs->tabText(0), QStringLiteral("\U0001F4B3 Fee Collection && Structures"));
    QCOMPARE(tabs->isTabVisible(0), !storeOnly);
    QCOMPARE(tabs->isTabVisible(1), !storeOnly);
    QVERIFY(tabs->isTabVisible(2));
    QCOMPARE(tabs->currentIndex(), storeOnly ? 2 : 0);

    // The window asks for the fee tab: a store keeper stays on the store tab.
    page.openTab(0);
    QCOMPARE(tabs->currentIndex(), storeOnly ? 2 : 0);
    page.openTab(1);
    QCOMPARE(tabs->currentIndex(), storeOnly ? 2 : 1);
    // An index out of range keeps the tab. Opening a tab loads nothing again:
    // the window has just built or reloaded the page, so a second load
    // would double the wait.
    record(learner(QStringLiteral("ADM-001"), QStringLiteral("Amina")), QStringLiteral("PAYMENT"), 500);
    // With three tabs the indexes run from 0 to 2, so 5 is out of range. The payment was recorded
    // after the page was built, so a ledger still at 0 rows shows that openTab did not read the
    // database.
    page.openTab(5);
    QCOMPARE(tabs->currentIndex(), storeOnly ? 2 : 1);
    QCOMPARE(financeRows(child<QTableView>(&page, "feeLedgerTable")), 0);
    // A refresh reads the tab on screen; the fee tab is read as it comes on
    // screen, which it never does for a store keeper.
    page.refreshAll();
    // For a finance role tab 1 was on screen during the refresh, so the fee tab is read on this
    // change and shows 1 row. For a store role the change does not happen and the ledger stays at
    // 0.
    page.openTab(0);
    QCOMPARE(financeRows(child<QTableView>(&page, "feeLedgerTable")), storeOnly ? 0 : 1);
}

// The page changes its splitter from stacked to side by side exactly at sideBySideWidth, and sets
// the pane sizes when the direction changes, not at each resize.
void TestFinancePage::splittersFollowThePageWidth()
{
    const int wide = FinancePage::sideBySideWidth;
    FinancePage page;
    // One pixel below the limit must still stack the panes; the later resize to the limit itself
    // must put them side by side. The pair pins down on which side of the comparison the limit
    // falls.
    page.resize(wide - 1, 700);
    page.show();
    // Splitter sizes come from a real layout, so the page has to be on screen before they are
    // read.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *splitter = child<QSplitter>(&page, "feeSplitter");
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    // Above each other the ledger gets the larger part.
    QVERIFY(splitter->sizes().first() > splitter->sizes().last());
    page.resize(wide, 700);
    QCoreApplication::processEvents();
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    QVERIFY(splitter->sizes().first() > splitter->sizes().last());
    // The user drags; a further widening keeps what the user chose.
    splitter->setSizes({300, 900});
    // The width grows by 300 while the direction stays horizontal. The sizes of 300 and 900 set
    // before must keep their proportion, so the first pane has to remain the smaller one.
    page.resize(wide + 300, 700);
    QCoreApplication::processEvents();
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
    // Sizes set anew would put the ledger first again.
    QVERIFY(splitter->sizes().first() < splitter->sizes().last());
    page.resize(wide - 400, 700);
    QCoreApplication::processEvents();
    QCOMPARE(splitter->orientation(), Qt::Vertical);
}

// Scans arrive as signals of a shared service. A learner's card puts the admission number in the
// search field and leaves that learner's 1 row of 3. A receipt's code leaves the one row with that
// number, although the same learner has an invoice too.
void TestFinancePage::scansNarrowTheLedger()
{
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const int brian = learner(QStringLiteral("ADM-002"), QStringLiteral("Brian"));
    record(amina, QStringLiteral("PAYMENT"), 500);
    const FeeTransactionRecord receipt = record(brian, QStringLiteral("PAYMENT"), 700);
    record(brian, QStringLiteral("INVOICE"), 9000);
    FinancePage page;
    auto *table = child<QTableView>(&page, "feeLedgerTable");
    QCOMPARE(financeRows(table), 3);

    // Just the id and the admission number are filled in, which is what this scan has to get by
    // with to narrow the ledger.
    StudentRecord scanned;
    scanned.id = amina;
    scanned.admissionNo = QStringLiteral("ADM-001");
    // The signal is emitted directly, so no scanner is needed. The rows are compared right after
    // it, without waiting, so a scan has to apply the search at once and not after the typing
    // pause.
    emit BarcodeScannerService::instance()->studentCardScanned(scanned, QStringLiteral("ORVANTA|ADM-001"));
    QCOMPARE(child<QLineEdit>(&page, "feeSearchEdit")->text(), QStringLiteral("ADM-001"));
    QCOMPARE(financeRows(table), 1);

    emit BarcodeScannerService::instance()->feeReceiptScanned(receipt, QStringLiteral("raw"));
    QCOMPARE(columnTexts(table, 0), QStringList{receipt.receiptNo});
}

// The tool row holds the desk's daily actions; the rest wait under "More".
void TestFinancePage::feeTabButtonsInTheirOrder()
{
    FinancePage page;
    QStringList texts;
    // findChildren returns the buttons in the order they were added to their parents, so this
    // checks the order of creation. The "More" button is a QToolButton and is therefore not in
    // this list.
    const QList<QPushButton *> buttons = child<QWidget>(&page, "feeTab")->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        texts << button->text();
    QCOMPARE(texts,
        (QStringList{"+ Record Payment", "Batch Invoice", "\u26A1 M-Pesa Statement Reconciler",
            "Print A4 Receipt", QStringLiteral("%1  Print Counter Receipt").arg(QChar(0xF02F))}));
    auto *more = child<QToolButton>(&page, "feeMoreButton");
    QVERIFY(more);
    QCOMPARE(more->text(), QStringLiteral("More"));
    // InstantPopup opens the menu on a plain press; the button has no action of its own that the
    // press could trigger instead.
    QCOMPARE(more->popupMode(), QToolButton::InstantPopup);
    QStringList entries;
    // A separator counts as an action with an empty text, so adding one to the menu would put an
    // empty entry in this list and fail the comparison.
    for (QAction *action : more->menu()->actions())
        entries << action->text();
    QCOMPARE(entries,
        (QStringList{"Credit Note / Waiver", "NG-CDF / Bursary Split", "+ Fee Item",
            "A4 Fee Notices (Multi-Up)", "Fee Lock Policy"}));
    // One title per page: the window's header names it.
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("PageTitle")));
}

// The search of the tab on screen has the cursor when the page is shown or
// the tab changes, and Ctrl+F brings it back.
void TestFinancePage::searchFieldsTakeTheTyping()
{
    // focusWidget returns the child of the page that was last given the focus, also when the
    // window itself is not active. The test therefore does not depend on the window manager
    // handing over the keyboard.
    FinancePage page;
    page.resize(1200, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.focusWidget(), child<QLineEdit>(&page, "feeSearchEdit"));
    child<QTabWidget>(&page, "financeTabs")->setCurrentIndex(2);
    QCOMPARE(page.focusWidget(), child<QLineEdit>(&page, "storeSearchEdit"));
    auto *filter = child<QComboBox>(&page, "storeCategoryFilter");
    filter->setFocus();
    QCOMPARE(page.focusWidget(), filter);
    // The focus is first moved to the category filter, so that the key has something to change.
    // The key goes to the filter and not to the search field, which shows that the shortcut works
    // from another control of the tab.
    QTest::keyClick(filter, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(page.focusWidget(), child<QLineEdit>(&page, "storeSearchEdit"));
}

// The expenses and store tabs are filled by the page's own refresh, also for
// records written elsewhere, each when it is first shown after the refresh,
// and the store's splitter follows the page's width.
void TestFinancePage::expensesAndStoreTabsShowTheirRecords()
{
    // The page is built on an empty database, so rows seen later can come only from a read made
    // after that. The counts taken between the steps tell which step caused the read.
    FinancePage page;
    auto *expenses = child<QTableView>(&page, "expenseTable");
    auto *stock = child<QTableWidget>(&page, "storeItemsTable");
    QCOMPARE(financeRows(expenses), 0);
    QCOMPARE(stock->rowCount(), 0);

    SchoolExpenseRecord voucher;
    voucher.voucherNo = QStringLiteral("PV-2026-0001");
    voucher.expenseDate = QStringLiteral("2026-02-01");
    voucher.category = QStringLiteral("Repairs & Maintenance");
    voucher.payee = QStringLiteral("Jua Kali Welders");
    voucher.paymentMode = QStringLiteral("Cash");
    voucher.amount = 4500;
    voucher.status = QStringLiteral("Approved");
    QVERIFY(DatabaseManager::instance().recordExpense(voucher));
    InventoryItemRecord maize;
    maize.itemCode = QStringLiteral("FD-001");
    maize.itemName = QStringLiteral("Maize (90 kg bag)");
    maize.category = QStringLiteral("Food & Kitchen Rations");
    maize.unit = QStringLiteral("Bags");
    // A stock of 2 against a reorder level of 5 makes this the one low item that the summary label
    // has to report.
    maize.quantityInStock = 2;
    maize.minReorderLevel = 5;
    maize.unitCost = 4200;
    QVERIFY(DatabaseManager::instance().saveInventoryItem(maize));

    // A hidden tab is read as it comes on screen, not with the tab shown, so
    // opening the page waits for one tab's tables only.
    page.refreshAll();
    // The fee tab is on screen here, so the refresh must leave both other tables at 0 although
    // their records are already stored.
    QCOMPARE(financeRows(expenses), 0);
    QCOMPARE(stock->rowCount(), 0);
    auto *tabs = child<QTabWidget>(&page, "financeTabs");
    tabs->setCurrentIndex(1);
    QCOMPARE(financeRows(expenses), 1);
    QCOMPARE(financeCell(expenses, 0, 3), QStringLiteral("Jua Kali Welders"));
    // Opening the expenses tab reads that tab and no other: the store table remains at 0 until its
    // own tab is opened.
    QCOMPARE(stock->rowCount(), 0);
    tabs->setCurrentIndex(2);
    QCOMPARE(stock->rowCount(), 1);
    QVERIFY(child<QLabel>(&page, "storeSummaryLabel")
                ->text()
                .contains(QStringLiteral("Low-Stock Reorder Alerts: 1")));

    // Going back reads nothing again until the page is refreshed; then the
    // tab on screen is read at once and the others when shown.
    voucher.voucherNo = QStringLiteral("PV-2026-0002");
    // Written straight to the database while the store tab is shown. The expenses table stays at 1
    // row when its tab is opened again, as it was already read since the last refresh, and goes to
    // 2 with the next refresh.
    QVERIFY(DatabaseManager::instance().recordExpense(voucher));
    tabs->setCurrentIndex(1);
    QCOMPARE(financeRows(expenses), 1);
    page.refreshAll();
    QCOMPARE(financeRows(expenses), 2);
    // Leaves the tab and comes back: the row count must still be 2, neither emptied nor doubled by
    // the change of tabs.
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    QCOMPARE(financeRows(expenses), 2);

    // The expenses tab is the current one at this point, so the store's splitter has to turn while
    // its tab is hidden. Otherwise the store tab would open in the wrong layout.
    page.resize(FinancePage::sideBySideWidth - 1, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *splitter = child<QSplitter>(&page, "storeSplitter");
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    page.resize(FinancePage::sideBySideWidth, 700);
    QCoreApplication::processEvents();
    QCOMPARE(splitter->orientation(), Qt::Horizontal);
}

void TestFinancePage::gradeListsFallBackOnTheCurricula()
{
    // No page is needed, as gradeLevels is static. On a fresh database the list must equal the
    // catalogue's active levels, and the second check rules out that the two agree by both being
    // empty.
    QCOMPARE(FinancePage::gradeLevels(), CurriculumCatalog::instance().activeGradeLevels());
    QVERIFY(!FinancePage::gradeLevels().isEmpty());
}

// ---- Ledger -----------------------------------------------------------------

void TestFinancePage::emptyDatabase()
{
    // An empty ledger must leave no current row, which reads as -1, and state its emptiness in the
    // status label instead of showing a count.
    FinancePage page;
    auto *ledger = child<QTableView>(&page, "feeLedgerTable");
    QCOMPARE(financeRows(ledger), 0);
    QCOMPARE(currentRow(ledger), -1);
    QCOMPARE(financeRows(child<QTableView>(&page, "feeStructureTable")), 0);
    // The spool file is no printer.
    QCOMPARE(child<QLabel>(&page, "printerStatusLabel")->text(),
        QStringLiteral("%1  No receipt printer is set up").arg(QChar(0xF02F)));
    // This text differs from the one searchReadsTheLedgerOnly expects: "nothing recorded yet" is
    // for an empty ledger, "no match" for a search without hits.
    QCOMPARE(child<QLabel>(&page, "ledgerStatusLabel")->text(),
        QStringLiteral("No fee transactions recorded yet."));
}

// Checks how stored values are turned into cells: newest row first, the learner as name and number
// in one cell, money with currency and two decimals, and a colour that tells payments from
// invoices.
void TestFinancePage::ledgerRowsAndColours()
{
    // The name contains markup on purpose. The cell must give it back character for character and
    // not as formatted text.
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina <b>Wanjiru</b>"));
    record(amina, QStringLiteral("INVOICE"), 20000);
    // An amount with one decimal shows the padding: 1234.5 has to appear as "KES 1,234.50".
    const FeeTransactionRecord paid = record(amina, QStringLiteral("PAYMENT"), 1234.5);
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Tuition"), 30000);
    FinancePage page;
    auto *ledger = child<QTableView>(&page, "feeLedgerTable");
    QCOMPARE(ledger->model()->columnCount(), 8);
    QCOMPARE(ledger->model()->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Amount (KES)"));
    QCOMPARE(financeRows(ledger), 2);
    // The newest row is made current by the load itself, which is what lets the print buttons work
    // without a click first.
    QCOMPARE(currentRow(ledger), 0);
    QCOMPARE(financeCell(ledger, 0, 0), paid.receiptNo);
    QCOMPARE(financeCell(ledger, 0, 2), QStringLiteral("Amina <b>Wanjiru</b> (ADM-001)"));
    QCOMPARE(financeCell(ledger, 0, 3), QStringLiteral("Grade 4"));
    QCOMPARE(financeCell(ledger, 0, 5), QStringLiteral("Cash (REF-1234.5)"));
    QCOMPARE(financeCell(ledger, 0, 7), QStringLiteral("KES 1,234.50"));
    // Alignment flags are combined bits, so the test asks whether the right-align bit is among
    // them and leaves the vertical part open.
    QVERIFY(financeCellData(ledger, 0, 7, Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    QCOMPARE(
        financeCellData(ledger, 0, 4, Qt::ForegroundRole).value<QColor>().name(), QStringLiteral("#059669"));
    QCOMPARE(
        financeCellData(ledger, 1, 4, Qt::ForegroundRole).value<QColor>().name(), QStringLiteral("#0284c7"));

    // The fee table joins two stored fields in one cell, "Term 1" and "2026", and formats its
    // amounts like the ledger does.
    auto *structure = child<QTableView>(&page, "feeStructureTable");
    QCOMPARE(financeRows(structure), 1);
    QCOMPARE(financeCell(structure, 0, 1), QStringLiteral("Term 1 2026"));
    QCOMPARE(financeCell(structure, 0, 3), QStringLiteral("KES 30,000.00"));
    QCOMPARE(child<QLabel>(&page, "ledgerStatusLabel")->text(), QStringLiteral("2 transactions"));
}

// A keystroke asks the database for the matching ledger rows and leaves the
// other tables alone; a refresh reloads them.
void TestFinancePage::searchReadsTheLedgerOnly()
{
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const int brian = learner(QStringLiteral("ADM-002"), QStringLiteral("Brian"));
    record(amina, QStringLiteral("INVOICE"), 20000);
    record(amina, QStringLiteral("PAYMENT"), 500);
    record(brian, QStringLiteral("INVOICE"), 18000);
    FinancePage page;
    auto *ledger = child<QTableView>(&page, "feeLedgerTable");
    auto *structure = child<QTableView>(&page, "feeStructureTable");
    // Stored after the page has loaded, so the fee table does not have it yet. It serves as a
    // marker: the table stays at 0 rows through the searches below and goes to 1 with refreshAll.
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Tuition"), 30000);

    // The filter and the column show the type's label; the filter asks for
    // the stored code.
    auto *types = child<QComboBox>(&page, "feeTypeFilter");
    // The entries are compared as shown to the user. The stored codes, such as INVOICE, must not
    // appear in the list.
    QStringList typeTexts;
    for (int i = 0; i < types->count(); ++i)
        typeTexts << types->itemText(i);
    QCOMPARE(typeTexts, (QStringList{"All Types", "Payment", "Invoice", "Credit note"}));
    // Changing the type filter applies without a pause: the two invoices are there on the next
    // line, and the payment is gone.
    types->setCurrentText(QStringLiteral("Invoice"));
    QCOMPARE(columnTexts(ledger, 4), (QStringList{"Invoice", "Invoice"}));
    // Typing waits for the typist to pause; Enter applies at once.
    auto *field = child<QLineEdit>(&page, "feeSearchEdit");
    field->setText(QStringLiteral("ADM-001"));
    // Still both invoices directly after the text was set, because the search waits for a pause in
    // the typing. The next check polls until the delayed search has left the one matching invoice.
    QCOMPARE(financeRows(ledger), 2);
    QTRY_COMPARE(columnTexts(ledger, 2), QStringList{"Amina (ADM-001)"});
    // Brian's invoice, chosen, is no longer listed: nothing is chosen in its
    // place.
    QCOMPARE(currentRow(ledger), -1);
    // The receipt buttons act on the chosen row, so without one they have to be off. An enabled
    // button would have no row to print, or would print one the user did not choose.
    QVERIFY(!child<QPushButton>(&page, "printA4ReceiptButton")->isEnabled());
    // financeSearch presses Enter, so the result can be compared at once and needs no polling.
    financeSearch(&page, "feeSearchEdit", QStringLiteral("nobody"));
    QCOMPARE(financeRows(ledger), 0);
    QVERIFY(!child<QPushButton>(&page, "printA4ReceiptButton")->isEnabled());
    QCOMPARE(child<QLabel>(&page, "feeLedgerTableEmptyNote")->text(),
        QStringLiteral("No transactions match the search."));
    QCOMPARE(child<QLabel>(&page, "ledgerStatusLabel")->text(),
        QStringLiteral("No transactions match the search."));
    // The line added above is still missing after three changes of the filter, which shows that
    // searching reloads the ledger and not the fee table.
    QCOMPARE(financeRows(structure), 0);
    page.refreshAll();
    QCOMPARE(financeRows(structure), 1);
}

void TestFinancePage::ledgerLoadsAPageAtATime()
{
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    // Two full portions and a rest: with a portion of 200 this is 450 rows, loaded as 200, 400 and
    // 450. The last portion is short, which tests that loading stops at the end.
    const int total = FinancePage::ledgerPageSize * 2 + 50;
    // One transaction around the loop spares a commit for each of the 450 inserts.
    QVERIFY(testConnection().transaction());
    for (int n = 1; n <= total; ++n) {
        // Written with SQL so that the receipt numbers are known beforehand: 1 becomes
        // RCT-2026-0001 and 450 becomes RCT-2026-0450. The rows share one date, so their order in
        // the ledger cannot come from the date alone.
        execOrFail(
            QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                           "payment_method, reference_code, amount, term, academic_year, tx_date, "
                           "recorded_by) VALUES (?, ?, 'PAYMENT', 'Tuition', 'Cash', '', 10, 'Term 1', "
                           "'2026', '2026-02-01', 'Bursar')"),
            {QStringLiteral("RCT-2026-%1").arg(n, 4, 10, QLatin1Char('0')), amina});
    }
    QVERIFY(testConnection().commit());
    FinancePage page;
    page.resize(1366, 850);
    page.show();
    // The scroll bar has a range only once the page is laid out on screen, and the loading of
    // older rows is set off by scrolling.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto *ledger = child<QTableView>(&page, "feeLedgerTable");
    auto *status = child<QLabel>(&page, "ledgerStatusLabel");
    QCOMPARE(financeRows(ledger), FinancePage::ledgerPageSize);
    // Newest first, so the row inserted last stands on top.
    QCOMPARE(financeCell(ledger, 0, 0), QStringLiteral("RCT-2026-0450"));
    QCOMPARE(status->text(),
        QStringLiteral("Showing the newest 200 transactions \u2014 scroll down for older ones."));

    // Reaching the end of the list is what asks for the next portion, here rows 201 to 400. The
    // row count is compared straight after it, so the load happens during the scroll.
    ledger->verticalScrollBar()->setValue(ledger->verticalScrollBar()->maximum());
    QCOMPARE(financeRows(ledger), FinancePage::ledgerPageSize * 2);
    // A refresh reads again as many rows as were shown, and the list stands
    // where it was scrolled: it went back to the top at every reload.
    QCoreApplication::processEvents();
    // The check against 0 makes the later comparison meaningful: a list that had not moved would
    // also be at 0 after jumping back to the top.
    const int scrolled = ledger->verticalScrollBar()->value();
    QVERIFY(scrolled > 0);
    page.refreshAll();
    QCOMPARE(financeRows(ledger), FinancePage::ledgerPageSize * 2);
    // Row 199 counts down from 450, so it holds number 450 - 199 = 251. The row lies on the edge
    // between two portions, where a slip in the offset would repeat or leave out a record.
    QCOMPARE(financeCell(ledger, FinancePage::ledgerPageSize - 1, 0), QStringLiteral("RCT-2026-0251"));
    QCOMPARE(ledger->verticalScrollBar()->value(), scrolled);
    QCoreApplication::processEvents();
    // The bar's maximum has grown with the rows loaded since, so it is read again before the
    // second scroll.
    ledger->verticalScrollBar()->setValue(ledger->verticalScrollBar()->maximum());
    QCOMPARE(financeRows(ledger), total);
    // The oldest record ends the list, and the status line changes from "newest 200" to the plain
    // total once there is nothing older to load.
    QCOMPARE(financeCell(ledger, total - 1, 0), QStringLiteral("RCT-2026-0001"));
    QCOMPARE(status->text(), QStringLiteral("450 transactions"));
    // Each row still stands for its own record: the receipt of the last row.
    setCurrentRow(ledger, total - 1, 0);
    // Queued before the click, as the print preview opens inside it.
    prompts->accept();
    click(&page, "printA4ReceiptButton");
    QVERIFY(prompts->last().title.contains(QLatin1String("RCT-2026-0001")));
}

// The banner names the default device of the receipt printer category. It is read when the page is
// built, so the device is saved first. The test starts no printer: the saved record is enough for
// the banner.
void TestFinancePage::registeredPrinterInTheBanner()
{
    PeripheralDeviceRecord printer;
    printer.deviceUid = QStringLiteral("NET:10.0.0.5");
    printer.name = QStringLiteral("Front Office TM-T20");
    printer.category = QStringLiteral("RECEIPT_PRINTER");
    printer.transport = QStringLiteral("NETWORK_RAW_9100");
    printer.endpoint = QStringLiteral("10.0.0.5:9100");
    printer.isDefault = true;
    QVERIFY(DatabaseManager::instance().saveHardwareDevice(printer));
    FinancePage page;
    QCOMPARE(child<QLabel>(&page, "printerStatusLabel")->text(),
        QStringLiteral("%1  Receipt Printer Ready: Front Office TM-T20").arg(QChar(0xF02F)));
}

// ---- The fee desk right -----------------------------------------------------

void TestFinancePage::feeActionsNeedTheFeeRight_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("action");
    // These are the names of the page's slots, which the test calls by text. With 8 actions and 3
    // roles the table has 24 rows. A new fee action belongs in this list, or its check of the
    // right is not tested.
    const QStringList actions = {QStringLiteral("recordFeePayment"), QStringLiteral("onBatchInvoiceGrade"),
        QStringLiteral("onRecordCreditNote"), QStringLiteral("onAddFeeStructureItem"),
        QStringLiteral("onConfigureFeeLockPolicy"), QStringLiteral("onPrintFeeNotices"),
        QStringLiteral("onReconcileMpesaStatement"), QStringLiteral("onBatchBursaryAllocation")};
    for (const QString &role : {QStringLiteral("Storekeeper"), QStringLiteral("Teacher"), QString()}) {
        // The row title shows an empty role as "nobody", since a row named with a blank in front
        // would be hard to pick out in the log.
        for (const QString &action : actions)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(role.isEmpty() ? "nobody" : role, action)))
                << role << action;
    }
}

// Store keepers open this page for its store tab, and links reach the
// payment form without the fee tab's buttons: every fee action checks the
// right itself.
void TestFinancePage::feeActionsNeedTheFeeRight()
{
    QFETCH(QString, role);
    QFETCH(QString, action);
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    Q_UNUSED(amina);
    // Gives the batch invoice something to bill, so that the empty ledger at the end is owed to
    // the refusal. It also sets the fee table's count to 1, which must not have grown.
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Tuition"), 30000);
    signIn(role);
    FinancePage page;
    prompts->accept();
    // recordFeePayment is called directly; the others go through the meta-object by name, which
    // also works for slots that are not public. invokeMethod returns false for a name it does not
    // find, so a renamed slot fails here and is not passed over.
    if (action == QLatin1String("recordFeePayment"))
        page.recordFeePayment();
    else
        QVERIFY(QMetaObject::invokeMethod(&page, action.toLatin1().constData()));
    // Exactly one prompt: the warning comes in place of the form and not after it, so nobody fills
    // in a form that is refused in the end.
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
    // The warning quotes the role as it is stored. For a user without a role the quotes stand with
    // nothing between them.
    QVERIFY(prompts->last().text.contains(QStringLiteral("'%1'").arg(role)));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_structures")), 1);
}

void TestFinancePage::paymentLinkOfAStoreKeeperIsRefused()
{
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    // The window is opened as for a school whose setup is done, so the setting has to be stored
    // before the window is built.
    DatabaseManager::instance().setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    signIn(QStringLiteral("Storekeeper"));
    // Gives the window the program's real pages, so that the link reaches a real finance page. The
    // hook is shared by the process and is reset after the window's block has ended.
    MainWindow::hooks().createPages = createProgramPages;
    {
        MainWindow window;
        prompts->accept();
        window.handleExternalActivation(QStringLiteral("orvanta://finance/payment"));
        // The link does open the finance page, as the store role may see it. What is refused is
        // the payment form, with the same warning as a direct call.
        QCOMPARE(window.currentPageIndex(), 3);
        QCOMPARE(prompts->count(), 1);
        QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
    }
    MainWindow::resetHooks();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")), 0);
}

// ---- Payments ---------------------------------------------------------------

// Nothing that writes the payment stands ready in the form: the learner, the
// method and the amount are chosen and typed, and then stored as typed.
void TestFinancePage::paymentFormStartsEmptyAndStoresWhatIsTyped()
{
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"));
    learner(QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno"));
    // The opening debt. The list entry shows it as 20,000.00, and after a payment of 15,000 the
    // receipt has to print 5,000.00.
    record(amina, QStringLiteral("INVOICE"), 20000);
    FinancePage page;
    prompts->act(fillAndPress(
        [](QDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Record Student Fee Payment"));
            auto *learners = child<QComboBox>(dialog, "paymentLearnerCombo");
            // Both learners are offered but none is chosen. An editable list that started on its
            // first entry would credit that learner by mistake.
            QCOMPARE(learners->count(), 2);
            QCOMPARE(learners->currentIndex(), -1);
            QCOMPARE(learners->currentText(), QString());
            QCOMPARE(child<QComboBox>(dialog, "paymentMethodCombo")->currentIndex(), -1);
            QCOMPARE(child<QLineEdit>(dialog, "paymentAmountEdit")->text(), QString());
            QCOMPARE(child<QLineEdit>(dialog, "paymentVoteheadEdit")->text(),
                QStringLiteral("Term 1 Tuition & Fees"));
            // The input is untidy on purpose: blanks around the reference and a thousands comma in
            // the amount. The stored row must hold QK12AB and 15000.
            fillPayment(dialog, 0, QStringLiteral("Mobile Money"), QStringLiteral("  QK12AB  "),
                QStringLiteral("15,000"));
            QCOMPARE(
                learners->currentText(), QStringLiteral("Amina Wanjiru (ADM-001) \u2014 Bal: KES 20,000.00"));
        },
        "savePaymentButton"));
    prompts->accept(); // the receipt's print preview
    click(&page, "recordPaymentButton");
    // The form and the receipt preview, and nothing in between: a successful payment shows no
    // message box of its own.
    QCOMPARE(prompts->count(), 2);

    // The payment is the latest row, as the invoice was stored before it, so the highest id finds
    // it.
    const int id = count(QStringLiteral("SELECT MAX(id) FROM fee_transactions"));
    // The columns are joined into one text so that a single comparison covers them. In SQL a NULL
    // makes the whole joined text NULL, so a column left unset fails here as well. The recorder is
    // the full name of the signed-in user.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT tx_type || '|' || payment_method || '|' || reference_code || '|' || "
                                "votehead || '|' || amount || '|' || term || '|' || academic_year || '|' || "
                                "recorded_by FROM fee_transactions WHERE id = ?"),
            {id})
            .toString(),
        QStringLiteral(
            "PAYMENT|Mobile Money|QK12AB|Term 1 Tuition & Fees|15000.0|Term 1|2026|Grace Wanjiku"));
    const QString receiptNo
        = scalarOf(QStringLiteral("SELECT receipt_no FROM fee_transactions WHERE id = ?"), {id}).toString();
    QVERIFY(QRegularExpression(QStringLiteral("^RCT-2026-\\d{4}$")).match(receiptNo).hasMatch());
    // The invoice was stored before it through the same record call, yet one payment entry is
    // expected: the audit trail has to tell the two apart.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action = 'FINANCE_PAYMENT'")), 1);

    // The ledger shows the payment on top; the receipt prints the balance
    // after it.
    QCOMPARE(financeCell(child<QTableView>(&page, "feeLedgerTable"), 0, 0), receiptNo);
    const PromptRequest preview = prompts->last();
    QCOMPARE(preview.kind, PromptKind::PrintPreview);
    QVERIFY(preview.title.contains(receiptNo));
    QString error;
    // The error from reading the PDF is looked at before the text is, so that a PDF that could not
    // be read is not taken for a receipt with a wrong balance.
    const QString text = pdfText(prompts->previewFiles().last(), &error);
    ORVANTA_REQUIRE_AVAILABLE(error.isEmpty(), error);
    QVERIFY2(comparableText(text).contains(QLatin1String("5,000.00")), qPrintable(text));
}

// The payment is stored, the page shows it, and the receipt opens at once:
// the administrator's alert (WhatsApp, then SMS, with the balance after the
// payment) goes out off the window's thread and holds the bursar for no
// answer of the gateway's.
void TestFinancePage::paymentReceiptOpensWithoutWaitingForTheAlert()
{
    HttpPeer peer;
    QVERIFY(peer.isListening());
    // Each reply is held back for 3 seconds. If the page waited for the gateway, no send would be
    // running any more when the receipt opens, and the check further down would fail.
    peer.setResponder([](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        reply.delayMs = 3000;
        return reply;
    });
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    // Points the gateway manager to the local peer, so no message leaves the machine. It has to
    // happen before the payment is made, and is undone once the sends have ended.
    gateways.resetForTests(peerGatewayOptions(peer));
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("sms-key");
    config.smsUsername = QStringLiteral("greenfield");
    config.whatsappProvider = QStringLiteral("mspace");
    config.whatsappApiKey = QStringLiteral("wa-key");
    {
        // Configured as the school's setup does, whoever is at the desk.
        const SchoolSetup setup;
        QVERIFY(gateways.setConfig(config));
    }
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("admin_notification_phone"), QStringLiteral("+254 700 000 001")));

    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina Wanjiru"));
    record(amina, QStringLiteral("INVOICE"), 20000);
    FinancePage page;
    // The reference contains %1, which QString::arg would replace if the message were built by
    // filling one text after another. The expected message must contain it unchanged.
    prompts->act(fillAndPress(
        aPayment(QStringLiteral("Mobile Money"), QStringLiteral("QK%1AB")), "savePaymentButton"));
    // Starts at -1, so the test also fails when the receipt never opened and the second action did
    // not run.
    int alertsUnderWayAtReceipt = -1;
    // The second prompt is the receipt. Counting the running sends at that moment shows that the
    // alert was still under way when the receipt came up.
    prompts->act([&alertsUnderWayAtReceipt](
                     const PromptRequest &) { alertsUnderWayAtReceipt = GatewaySend::running(); });
    page.recordFeePayment();
    // The gateway answers each request 3 s after it came: the receipt did
    // not wait for them.
    // (A send of an earlier payment test may still be finishing beside it.)
    QVERIFY2(alertsUnderWayAtReceipt >= 1, qPrintable(QString::number(alertsUnderWayAtReceipt)));
    // The two replies come one after the other and take at least 6 seconds together, so the limit
    // of 20 seconds leaves room. The manager is reset after this wait, so that no send loses its
    // configuration halfway.
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    gateways.resetForTests();
    const QList<HttpPeer::Request> requests = peer.takeRequests();
    // One request per channel: WhatsApp first and then SMS, as the peer accepts neither with an
    // answer that ends the alert early.
    QCOMPARE(requests.size(), 2);
    QVERIFY(requests.at(0).path().contains(QLatin1String("WhatsApp")));
    // The body serves the failure message: it is printed when no notice was logged at all, to show
    // what was sent instead.
    const QString sms = QString::fromUtf8(requests.at(1).body);
    const QString expected
        = QStringLiteral("Fee payment of KES 15,000.00 received for Amina Wanjiru (ADM-001) via "
                         "Mobile Money [Ref: QK%1AB, Votehead: Term 1 Tuition & Fees]. New Bal: "
                         "KES 5,000.00");
    // The text is checked in the notice log, where it stands as composed, and not in the request,
    // where it is encoded for the gateway. The balance in it is the one after the payment: 20,000
    // less 15,000.
    QVERIFY2(noticeRows().size() == 2 && noticeRows().last().text.contains(expected),
        qPrintable(noticeRows().isEmpty() ? sms : noticeRows().last().text));
}

// The votehead names the term the payment is stored under, also when the
// school's settings lack the term.
void TestFinancePage::paymentFormRefusesWhatIsMissing_data()
{
    // Each row leaves out or spoils one field and keeps the others valid, so the message can be
    // traced to that field. The index -1 stands for no learner chosen.
    QTest::addColumn<int>("learnerIndex");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("problem");
    const QString noReference = QStringLiteral("Enter the %1 reference: only cash is received without one.");
    QTest::newRow("no learner") << -1 << "Cash"
                                << ""
                                << "500"
                                << "Choose the learner from the list.";
    QTest::newRow("no method") << 0 << ""
                               << "QK12AB"
                               << "500"
                               << "Choose the payment method.";
    // A reference of blanks has to count as missing, so the form must trim it before checking.
    QTest::newRow("mobile money without reference")
        << 0 << "Mobile Money"
        << "  "
        << "500" << noReference.arg(QStringLiteral("Mobile Money"));
    QTest::newRow("bank transfer without reference")
        << 0 << "Bank Transfer"
        << ""
        << "500" << noReference.arg(QStringLiteral("Bank Transfer"));
    QTest::newRow("cheque without reference") << 0 << "Cheque"
                                              << ""
                                              << "500" << noReference.arg(QStringLiteral("Cheque"));
    QTest::newRow("no amount") << 0 << "Cash"
                               << ""
                               << ""
                               << "Enter the amount paid.";
    QTest::newRow("zero amount") << 0 << "Cash"
                                 << ""
                                 << "0"
                                 << "Enter the amount paid.";
    // Together with the row after it this tests the limits one cent outside: 99.99 under 100.00
    // and 5000000.01 over 5,000,000.00.
    QTest::newRow("below the least payment") << 0 << "Cash"
                                             << ""
                                             << "99.99"
                                             << "The amount paid must be between 100.00 and 5,000,000.00.";
    QTest::newRow("above the greatest payment") << 0 << "Cash"
                                                << ""
                                                << "5000000.01"
                                                << "The amount paid must be between 100.00 and 5,000,000.00.";
}

// The form stays open with the field's own message and stores nothing until
// it is complete.
void TestFinancePage::paymentFormRefusesWhatIsMissing()
{
    QFETCH(int, learnerIndex);
    QFETCH(QString, method);
    QFETCH(QString, reference);
    QFETCH(QString, amount);
    QFETCH(QString, problem);
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    FinancePage page;
    prompts->act([=](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        fillPayment(dialog, learnerIndex, method, reference, amount);
        child<QPushButton>(dialog, "savePaymentButton")->click();
        // A dialog's result starts as Rejected and changes to Accepted when it is accepted, so
        // this shows that Save did not close the form.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(child<QLabel>(dialog, "paymentProblemLabel")->text(), problem);
        // The form is still open and would wait for input, so the test closes it; recordFeePayment
        // returns only then.
        dialog->reject();
    });
    page.recordFeePayment();
    // The message stands in a label inside the form. A second prompt would mean that it was also
    // shown as a box.
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")), 0);
}

// Without the setting, the votehead text and the term column must fall back on the same term. Two
// separate defaults could store a payment whose votehead names one term and whose column holds
// another.
void TestFinancePage::paymentKeepsOneTermWhenTheSettingIsMissing()
{
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    execOrFail(QStringLiteral("DELETE FROM school_settings WHERE key = 'current_term'"));
    FinancePage page;
    // Cash is the one method taken without a reference, so the form is complete like this.
    prompts->act(fillAndPress(aPayment(QStringLiteral("Cash"), QString()), "savePaymentButton"));
    prompts->accept();
    page.recordFeePayment();
    QCOMPARE(scalarOf(QStringLiteral("SELECT votehead || '|' || term FROM fee_transactions")).toString(),
        QStringLiteral("Term 1 Tuition & Fees|Term 1"));
}

// The learner list can be typed into, and setEditText does not by itself move the current index.
// The form must therefore go by the text shown: otherwise the name typed over the first learner
// would still credit that learner.
void TestFinancePage::paymentToATypedNameThatMatchesNobodyIsRefused()
{
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const int brian = learner(QStringLiteral("ADM-002"), QStringLiteral("Brian"));
    FinancePage page;
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        fillPayment(dialog, 0, QStringLiteral("Cash"), QString(), QStringLiteral("500"));
        auto *learners = child<QComboBox>(dialog, "paymentLearnerCombo");
        // Amina is chosen; a name typed over her matches nobody.
        learners->setEditText(QStringLiteral("Nobody Known"));
        child<QPushButton>(dialog, "savePaymentButton")->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!child<QLabel>(dialog, "paymentProblemLabel")->isHidden());
        QCOMPARE(child<QLabel>(dialog, "paymentProblemLabel")->text(),
            QStringLiteral("Choose the learner from the list."));
        // The full text of an entry chooses that learner.
        learners->setEditText(learners->itemText(1));
        // The text now matches the second entry in full while the first was the one chosen before.
        // The payment has to go to the second learner, which the counts below confirm.
        child<QPushButton>(dialog, "savePaymentButton")->click();
    });
    prompts->accept();
    page.recordFeePayment();
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE student_id = ?"), {brian}), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")), 1);
}

// A reference credited to another learner is refused naming that payment;
// the bursar may say it is one payment split between them, else the form
// stays open with what was typed.
void TestFinancePage::aReferenceOfAnotherLearnerIsCreditedOnlyAsASplit()
{
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const int brian = learner(QStringLiteral("ADM-002"), QStringLiteral("Brian"));
    // Built by hand and not with record, because the test needs a mobile money payment with a
    // fixed reference. The store call fills in the receipt number that the question must quote.
    FeeTransactionRecord standing;
    standing.studentId = amina;
    standing.txType = QStringLiteral("PAYMENT");
    standing.paymentMethod = QStringLiteral("Mobile Money");
    standing.referenceCode = QStringLiteral("QKX7Y8Z9AB");
    standing.amount = 6000;
    QVERIFY(DatabaseManager::instance().recordFeeTransaction(standing));
    FinancePage page;
    QString asked;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        // The same reference in small letters with a blank in front. It must be recognised as the
        // one already used, so the comparison has to trim it and ignore case.
        fillPayment(
            dialog, 1, QStringLiteral("Mobile Money"), QStringLiteral(" qkx7y8z9ab"), QStringLiteral("4000"));
        // The first Save raises the question, which is answered No: nothing is stored and the form
        // stays open. The second Save raises it again, and Yes stores the payment.
        child<QPushButton>(dialog, "savePaymentButton")->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(
            count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE student_id = ?"), {brian}), 0);
        child<QPushButton>(dialog, "savePaymentButton")->click();
    });
    // These answers are used while the form's action above is still running, in this order: No,
    // Yes, and then the receipt preview.
    prompts->press(QMessageBox::No);
    prompts->press(QMessageBox::Yes);
    prompts->accept();
    page.recordFeePayment();
    QCOMPARE(prompts->unexpected(), 0);
    // Entry 0 is the form and entry 1 the first question. It has to name the standing payment's
    // receipt and its learner, so that the bursar can judge whether this is a split.
    asked = prompts->requests().value(1).text;
    QVERIFY2(
        asked.contains(standing.receiptNo) && asked.contains(QStringLiteral("Amina")), qPrintable(asked));
    // One payment for the second learner, although Save was pressed twice.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE student_id = ?"), {brian}), 1);
}

void TestFinancePage::refusedPaymentShowsTheReason_data()
{
    // The first column says what happens behind the form's back, and the second a text the warning
    // must contain.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("said");
    QTest::newRow("ledger refuses") << "ledger"
                                    << "ledger is closed";
    // The learner deleted while the form was open: named, never a driver's
    // text about a foreign key, and the form keeps the amount and code.
    QTest::newRow("learner deleted meanwhile")
        << "learner"
        << "The learner \u201cAmina (ADM-001)\u201d no longer exists: it was deleted while this form was "
           "open. "
           "Nothing was saved. The form keeps what you entered; cancel it to leave.";
}

void TestFinancePage::refusedPaymentShowsTheReason()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, said);
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    // Set up before the page opens; the other case happens while the form is open, inside the
    // scripted action.
    if (meanwhile == QLatin1String("ledger"))
        refuseLedgerWrites(QStringLiteral("ledger is closed"));
    FinancePage page;
    QString kept;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        // A complete and valid payment, so the refusal can come only from the store step and not
        // from the form's own checks.
        fillPayment(
            dialog, 0, QStringLiteral("Mobile Money"), QStringLiteral("QKX7Y8Z9AB"), QStringLiteral("12500"));
        // Deleted after the learner was chosen in the form and before Save. The form still lists
        // the learner, so the missing row can be found only when saving.
        if (meanwhile == QLatin1String("learner"))
            execOrFail(QStringLiteral("DELETE FROM students WHERE id = %1").arg(amina));
        child<QPushButton>(dialog, "savePaymentButton")->click();
        // Refused, the form stays with what was typed.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        kept = child<QLineEdit>(dialog, "paymentReferenceEdit")->text() + QLatin1Char('|')
            + child<QLineEdit>(dialog, "paymentAmountEdit")->text();
        dialog->reject();
    });
    prompts->accept();
    page.recordFeePayment();
    // The form and the warning. A third prompt would be a receipt for a payment that was not
    // stored.
    QCOMPARE(prompts->count(), 2);
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Payment Not Recorded"));
    QVERIFY2(prompts->last().text.contains(said), qPrintable(prompts->last().text));
    // Compared only up to the first digits, because the amount field may show 12500 with a
    // separator as 12,500. The reference has to be there in full.
    QVERIFY2(kept.startsWith(QLatin1String("QKX7Y8Z9AB|12")), qPrintable(kept));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")), 0);
}

void TestFinancePage::cancelledPaymentStoresNothing()
{
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    FinancePage page;
    // Nothing is filled in, since cancelling must work on an incomplete form and raise no
    // complaint.
    prompts->act(fillAndPress([](QDialog *) {}, "cancelPaymentButton"));
    page.recordFeePayment();
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")), 0);
    // A cancelled form must leave no trace in the audit log either, whichever finance action the
    // entry would name.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action LIKE 'FINANCE_%'")), 0);
}

void TestFinancePage::formsWithoutLearners()
{
    // With nobody to choose, both actions answer with the same message in place of a form. Two
    // prompts for two actions show that no empty form opens before or after it.
    FinancePage page;
    prompts->accept().accept();
    page.recordFeePayment();
    click(&page, "creditNoteButton");
    QCOMPARE(prompts->count(), 2);
    for (const PromptRequest &request : prompts->requests()) {
        QCOMPARE(request.kind, PromptKind::Information);
        QCOMPARE(request.title, QStringLiteral("No Students"));
        QCOMPARE(request.text, QStringLiteral("No enrolled learners found."));
    }
}

// ---- Fee structures and batch invoices --------------------------------------

void TestFinancePage::feeItemIsStored()
{
    // The grade and the votehead are entered with blanks around them and must be stored trimmed.
    // The grade is typed into the list and need not be one of its entries.
    FinancePage page;
    prompts->act(fillAndAccept([](QDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add Fee Structure Votehead"));
        auto *amount = child<NumberEdit>(dialog, "amountEdit");
        // The amount starts empty. A preset figure could be saved by a user who just presses OK.
        QVERIFY(amount->text().isEmpty());
        child<QComboBox>(dialog, "gradeCombo")->setEditText(QStringLiteral(" Grade 9 "));
        child<QComboBox>(dialog, "termCombo")->setCurrentText(QStringLiteral("Term 2"));
        child<QLineEdit>(dialog, "voteheadEdit")->setText(QStringLiteral("  Boarding "));
        amount->setText(QStringLiteral("12500"));
    }));
    click(&page, "feeItemButton");
    // The form is the only prompt: success shows in the reloaded table and not in a box.
    QCOMPARE(prompts->count(), 1);
    auto *structure = child<QTableView>(&page, "feeStructureTable");
    QCOMPARE(financeRows(structure), 1);
    QCOMPARE(financeCell(structure, 0, 0), QStringLiteral("Grade 9"));
    // The term chosen in the form is joined with the school's year. "Term 2" was picked to differ
    // from the usual default, so a form that ignored the choice would fail.
    QCOMPARE(financeCell(structure, 0, 1), QStringLiteral("Term 2 2026"));
    QCOMPARE(financeCell(structure, 0, 2), QStringLiteral("Boarding"));
    QCOMPARE(financeCell(structure, 0, 3), QStringLiteral("KES 12,500.00"));
}

void TestFinancePage::feeItemRefusals_data()
{
    // Each row spoils one field, except the last, which is complete and fails in the database. The
    // expected message is a part of the warning and not its whole text.
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("votehead");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<bool>("failingStore");
    QTest::addColumn<QString>("message");
    QTest::newRow("no votehead") << "Grade 4"
                                 << "   "
                                 << "500" << false << "Please enter a votehead name.";
    QTest::newRow("no grade") << "  "
                              << "Tuition"
                              << "500" << false << "Please choose a grade or class.";
    // Nothing is billed that nobody typed.
    QTest::newRow("no amount") << "Grade 4"
                               << "Tuition" << QString() << false << "Please enter the votehead's amount.";
    // Zero gets the same message as a missing amount, so a votehead cannot be stored as costing
    // nothing.
    QTest::newRow("zero") << "Grade 4"
                          << "Tuition"
                          << "0" << false << "Please enter the votehead's amount.";
    // A line the database refused is said, not left to be missed in the table.
    QTest::newRow("store refuses") << "Grade 4"
                                   << "Tuition"
                                   << "500" << true << "fee lines are frozen";
}

void TestFinancePage::feeItemRefusals()
{
    QFETCH(QString, grade);
    QFETCH(QString, votehead);
    QFETCH(QString, amount);
    QFETCH(bool, failingStore);
    QFETCH(QString, message);
    // The trigger makes the insert fail with a text of its own, and that text has to reach the
    // warning instead of being lost on the way.
    if (failingStore) {
        execOrFail(QStringLiteral("CREATE TRIGGER refuse_lines BEFORE INSERT ON fee_structures "
                                  "BEGIN SELECT RAISE(ABORT, 'fee lines are frozen'); END"));
    }
    FinancePage page;
    prompts->act(fillAndAccept([grade, votehead, amount](QDialog *dialog) {
        child<QComboBox>(dialog, "gradeCombo")->setEditText(grade);
        child<QLineEdit>(dialog, "voteheadEdit")->setText(votehead);
        child<NumberEdit>(dialog, "amountEdit")->setText(amount);
    }));
    prompts->accept();
    click(&page, "feeItemButton");
    // The form and one warning. The count of stored lines below it must be 0 for the refused input
    // as well as for the refused insert.
    QCOMPARE(prompts->count(), 2);
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Fee Item"));
    QVERIFY2(prompts->last().text.contains(message), qPrintable(prompts->last().text));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_structures")), 0);
}

void TestFinancePage::termFollowsTheSetting_data()
{
    // The second row stores a term that the forms do not offer. They have to open on Term 1 then,
    // and not on an empty choice.
    QTest::addColumn<QString>("currentTerm");
    QTest::addColumn<QString>("shown");
    QTest::newRow("term 2") << "Term 2"
                            << "Term 2";
    QTest::newRow("not one of the three") << "Term 5"
                                          << "Term 1";
}

void TestFinancePage::termFollowsTheSetting()
{
    QFETCH(QString, currentTerm);
    QFETCH(QString, shown);
    DatabaseManager::instance().setSetting(QStringLiteral("current_term"), currentTerm);
    FinancePage page;
    // Both forms have a term list of their own, so both are opened and asked. They are rejected at
    // once, as only the value they start with matters here.
    for (const char *button : {"feeItemButton", "batchInvoiceButton"}) {
        prompts->act([shown](const PromptRequest &request) {
            QCOMPARE(child<QComboBox>(request.dialog, "termCombo")->currentText(), shown);
            request.dialog->reject();
        });
        click(&page, button);
    }
    QCOMPARE(prompts->count(), 2);
}

void TestFinancePage::batchInvoiceBillsOnce()
{
    // Two lines for the grade are billed as one invoice per learner: 30,000 + 15,000 = 45,000. The
    // third learner is in another grade and must not be billed.
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Tuition"), 30000);
    addLine(QStringLiteral("Grade 4"), QStringLiteral("Boarding"), 15000);
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    learner(QStringLiteral("ADM-002"), QStringLiteral("Brian"));
    learner(QStringLiteral("ADM-003"), QStringLiteral("Chebet"), QStringLiteral("Grade 5"));
    FinancePage page;
    // Kept in a variable because the same choice is made twice: the second run has to repeat the
    // first exactly for the protection against double billing to apply.
    const auto chooseGrade4 = fillAndAccept([](QDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Batch Invoice Grade / Class Level"));
        child<QComboBox>(dialog, "gradeCombo")->setEditText(QStringLiteral("Grade 4"));
    });
    prompts->act(chooseGrade4).accept();
    click(&page, "batchInvoiceButton");
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, QStringLiteral("Batch Billing Complete"));
    QCOMPARE(prompts->last().text, QStringLiteral("Generated invoices for 2 active learners in Grade 4."));
    // Two rows with the full sum, and not four with one line each. The third learner's grade would
    // add a row here if it were billed.
    QCOMPARE(columnTexts(child<QTableView>(&page, "feeLedgerTable"), 7),
        (QStringList{"KES 45,000.00", "KES 45,000.00"}));

    // The same batch again bills nobody and says why, not "0 learners".
    prompts->act(chooseGrade4).accept();
    click(&page, "batchInvoiceButton");
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, QStringLiteral("Batch Billing"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("All 2 active learners in Grade 4 were already invoiced for Term 1 2026: no new "
                       "invoices were generated."));
    // Still the two invoices of the first run, so the second run wrote nothing.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")), 2);

    // A grade with a fee structure and nobody in it is told so too.
    addLine(QStringLiteral("Grade 6"), QStringLiteral("Tuition"), 30000);
    prompts->act(fillAndAccept([](QDialog *dialog) {
        child<QComboBox>(dialog, "gradeCombo")->setEditText(QStringLiteral("Grade 6"));
    }));
    prompts->accept();
    click(&page, "batchInvoiceButton");
    // The grade does have a fee line, so the answer speaks of missing learners and not of missing
    // fee items.
    QCOMPARE(prompts->last().text, QStringLiteral("Grade 6 has no active learners to invoice."));
}

// A school whose learners are in Grade 7 opened the batch on PP1, which
// has none: the grade offered is the first, in the curriculum's order, that
// has active learners.
void TestFinancePage::batchInvoiceOpensOnTheFirstGradeWithLearners()
{
    // One learner in the lower grade and two in the higher one: choosing by the number of learners
    // would offer the higher grade, and choosing by order offers the lower.
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"), QStringLiteral("Grade 7 (JSS)"));
    learner(QStringLiteral("ADM-002"), QStringLiteral("Brian"), QStringLiteral("Grade 9 (KJSEA)"));
    learner(QStringLiteral("ADM-003"), QStringLiteral("Chebet"), QStringLiteral("Grade 9 (KJSEA)"));
    FinancePage page;
    QString offered;
    QStringList grades;
    prompts->act([&](const PromptRequest &request) {
        // data() gives the plain pointer that child can take its parent from. The values are
        // copied out here and checked after the form has closed.
        auto *grade = child<QComboBox>(request.dialog.data(), "gradeCombo");
        offered = grade->currentText();
        for (int i = 0; i < grade->count(); ++i)
            grades << grade->itemText(i);
        request.dialog->reject();
    });
    click(&page, "batchInvoiceButton");
    // An index above 0 shows that the expected grade is in the list but not at its top. Otherwise
    // a form that simply opened on its first entry would pass too.
    QVERIFY2(grades.indexOf(QStringLiteral("Grade 7 (JSS)")) > 0, qPrintable(grades.join(", ")));
    // Grade 9 has more learners, Grade 7 comes first.
    QCOMPARE(offered, QStringLiteral("Grade 7 (JSS)"));
}

void TestFinancePage::batchInvoiceRefusals_data()
{
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("message");
    QTest::newRow("no fee lines") << "Grade 5"
                                  << "No fee structure items found for Grade 5 (Term 1 2026).";
    // Read as "every grade" by the learner list: the whole school would be billed.
    QTest::newRow("all grades") << "All Grades"
                                << "Choose one grade or class to invoice.";
    QTest::newRow("empty") << ""
                           << "Choose one grade or class to invoice.";
}

void TestFinancePage::batchInvoiceRefusals()
{
    QFETCH(QString, grade);
    QFETCH(QString, message);
    // A fee line exists under the very name "All Grades", so that entry cannot be refused for want
    // of fee lines: the form has to reject the name itself.
    addLine(QStringLiteral("All Grades"), QStringLiteral("Tuition"), 30000);
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"), QStringLiteral("Grade 4"));
    learner(QStringLiteral("ADM-002"), QStringLiteral("Chebet"), QStringLiteral("Grade 5"));
    FinancePage page;
    prompts->act(fillAndAccept(
        [grade](QDialog *dialog) { child<QComboBox>(dialog, "gradeCombo")->setEditText(grade); }));
    prompts->accept();
    click(&page, "batchInvoiceButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Batch Billing"));
    QCOMPARE(prompts->last().text, message);
    // Learners exist in two grades, so a refusal that came too late would show up here as
    // invoices.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM fee_transactions")), 0);
}

// ---- Receipts ---------------------------------------------------------------

void TestFinancePage::a4ReceiptOfTheSelectedOrNewestRow()
{
    // The order of recording fixes the rows: the payment, stored last, is row 0 and the invoice
    // row 1.
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const FeeTransactionRecord invoice = record(amina, QStringLiteral("INVOICE"), 20000);
    const FeeTransactionRecord payment = record(amina, QStringLiteral("PAYMENT"), 5000);
    FinancePage page;
    auto *ledger = child<QTableView>(&page, "feeLedgerTable");
    // The newest row stands selected after a load, so printing needs no click.
    QCOMPARE(currentRow(ledger), 0);
    // Two previews follow, one from the button and one from the double click, and both are
    // answered in advance.
    prompts->accept().accept();
    click(&page, "printA4ReceiptButton");
    QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
    QVERIFY(prompts->last().title.contains(payment.receiptNo));
    // With nothing selected the receipt buttons are off.
    ledger->clearSelection();
    // Clearing the selection must switch off both receipt buttons, and choosing a row below must
    // switch them on again.
    QVERIFY(!child<QPushButton>(&page, "printA4ReceiptButton")->isEnabled());
    QVERIFY(!child<QPushButton>(&page, "printCounterReceiptButton")->isEnabled());
    // A double click prints the row clicked: the invoice, as an invoice.
    setCurrentRow(ledger, 1, 2);
    QVERIFY(child<QPushButton>(&page, "printA4ReceiptButton")->isEnabled());
    // The signal is emitted directly in place of a mouse double click, so the test does not depend
    // on where the row is drawn.
    emit ledger->doubleClicked(ledger->model()->index(1, 2));
    // The invoice is the older row. A handler that printed the newest row and not the one clicked
    // would show the payment's number here.
    QVERIFY(prompts->last().title.contains(invoice.receiptNo));
    QString error;
    const QString text = pdfText(prompts->previewFiles().last(), &error);
    ORVANTA_REQUIRE_AVAILABLE(error.isEmpty(), error);
    QVERIFY2(text.contains(QLatin1String("OFFICIAL FEE INVOICE")), qPrintable(text));
}

// No answer is queued, so a message box or preview would be counted as a prompt. The missing spool
// file shows that no receipt bytes were written either.
void TestFinancePage::emptyLedgerPrintsNothing()
{
    FinancePage page;
    click(&page, "printA4ReceiptButton");
    click(&page, "printCounterReceiptButton");
    QCOMPARE(prompts->count(), 0);
    QVERIFY(!QFile::exists(thermalSpoolFilePath()));
}

void TestFinancePage::counterReceiptWithoutAPrinterIsSavedAsPdf()
{
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const FeeTransactionRecord payment = record(amina, QStringLiteral("PAYMENT"), 5000);
    FinancePage page;
    prompts->accept().accept(); // the PDF opened, then the box
    click(&page, "printCounterReceiptButton");
    QCOMPARE(prompts->count(), 2);
    // The order of prompts is fixed: first the PDF is opened, then the box tells where it was
    // saved.
    const PromptRequest opened = prompts->requests().at(0);
    QCOMPARE(opened.kind, PromptKind::OpenUrl);
    const QString pdf = opened.url.toLocalFile();
    QCOMPARE(QFileInfo(pdf).fileName(), QStringLiteral("Receipt_80mm_%1.pdf").arg(payment.receiptNo));
    // The documents folder of a test run lies inside the test's own folder, so the PDF does not
    // end up among the user's files.
    QVERIFY(pdf.startsWith(env->root()));
    // In the user's documents, where the user finds it again and no clean-up
    // of temporary files deletes it.
    QCOMPARE(QFileInfo(pdf).absolutePath(), QFileInfo(GeneratedFiles::documentsFolder()).absoluteFilePath());
    // The folder is worked out a second time without GeneratedFiles, so the test would notice if
    // that class itself began to return another place.
    QCOMPARE(QFileInfo(pdf).absolutePath(),
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Orvanta"));
    QVERIFY(QFileInfo(pdf).size() > 0);

    // Without a printer nothing is reported as printed: the PDF is the receipt.
    const PromptRequest box = prompts->last();
    QCOMPARE(box.kind, PromptKind::Information);
    QCOMPARE(box.title, QStringLiteral("Receipt Saved"));
    QCOMPARE(box.text,
        QStringLiteral("No receipt printer is set up.\n\nReceipt saved as PDF: %1")
            .arg(QDir::toNativeSeparators(pdf)));
    // The printer bytes are written to the spool file even without a printer, so their content can
    // be checked here without a device.
    QFile spool(thermalSpoolFilePath());
    QVERIFY(spool.open(QIODevice::ReadOnly));
    const QByteArray bytes = spool.readAll();
    // Reset, the code page, then the drawer pulse.
    QVERIFY(bytes.startsWith(QByteArray("\x1b\x40\x1b\x74\x13\x1b\x70\x00\x19\xfa", 10)));
    // The receipt number stands in the byte stream as plain text, so it can be searched for
    // without decoding the printer commands.
    QVERIFY(bytes.contains(payment.receiptNo.toLatin1()));
}

// RCT-2026-0001 chosen; the window's reload moved the choice to the newest
// row, and Print Counter Receipt printed another learner's receipt.
void TestFinancePage::counterReceiptAfterAReloadIsTheChosenOne()
{
    // Recorded in this order, the chosen payment is the oldest of three and stands at row 2. The
    // payment that arrives later pushes it down to row 3.
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const int brian = learner(QStringLiteral("ADM-002"), QStringLiteral("Brian"));
    const int chris = learner(QStringLiteral("ADM-003"), QStringLiteral("Chris"));
    const FeeTransactionRecord chosen = record(amina, QStringLiteral("PAYMENT"), 5000);
    record(brian, QStringLiteral("PAYMENT"), 6000);
    record(brian, QStringLiteral("INVOICE"), 20000);
    FinancePage page;
    auto *ledger = child<QTableView>(&page, "feeLedgerTable");
    QCOMPARE(financeCell(ledger, 2, 0), chosen.receiptNo);
    ledger->selectRow(2);
    // A bursary posted from a phone, then the window's reload.
    record(chris, QStringLiteral("PAYMENT"), 7000);
    // The reload replaces the rows, so a selection kept by row number would now point to another
    // record. It has to be found again by the record itself.
    page.refreshAll();
    QCOMPARE(financeRows(ledger), 4);
    QCOMPARE(ledger->selectionModel()->selectedRows().size(), 1);
    // Exactly one row is selected, and it is the one with the same receipt at its new place.
    QCOMPARE(ledger->selectionModel()->selectedRows().first().row(), 3);
    QCOMPARE(financeCell(ledger, 3, 0), chosen.receiptNo);

    prompts->accept().accept();
    click(&page, "printCounterReceiptButton");
    QCOMPARE(prompts->requests().at(0).kind, PromptKind::OpenUrl);
    QCOMPARE(QFileInfo(prompts->requests().at(0).url.toLocalFile()).fileName(),
        QStringLiteral("Receipt_80mm_%1.pdf").arg(chosen.receiptNo));

    // The chosen receipt no longer listed: nothing is chosen and nothing
    // prints, not the newest row in its place.
    auto *types = child<QComboBox>(&page, "feeTypeFilter");
    // The chosen payment is filtered out and one invoice remains. That row must not be selected as
    // a substitute.
    types->setCurrentText(QStringLiteral("Invoice"));
    QCOMPARE(financeRows(ledger), 1);
    QVERIFY(ledger->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!child<QPushButton>(&page, "printCounterReceiptButton")->isEnabled());
    // The number of prompts is noted before the slots are called directly. This goes past the
    // disabled buttons and shows that the slots themselves do nothing without a chosen row.
    const int asked = prompts->count();
    QVERIFY(QMetaObject::invokeMethod(&page, "onPrintThermalPosReceipt"));
    QVERIFY(QMetaObject::invokeMethod(&page, "onPrintSelectedReceipt"));
    QCOMPARE(prompts->count(), asked);
}

void TestFinancePage::counterReceiptRefusesOtherRows_data()
{
    // The second column is the wording the warning uses for the type, article included, since it
    // is put in the middle of a sentence.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("kind");
    QTest::newRow("invoice") << "INVOICE"
                             << "an invoice";
    QTest::newRow("credit note") << "CREDIT_NOTE"
                                 << "a credit note";
}

// The counter slip reads "AMOUNT PAID": an invoice or a credit note on it
// would read as money received.
void TestFinancePage::counterReceiptRefusesOtherRows()
{
    QFETCH(QString, type);
    QFETCH(QString, kind);
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const FeeTransactionRecord row = record(amina, type, 20000);
    FinancePage page;
    prompts->accept();
    click(&page, "printCounterReceiptButton");
    // A single warning and no PDF opened. The refusal has to come before the slip is built, which
    // the missing spool file confirms at the end.
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Counter Receipt"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("The counter printer prints receipts for payments only, and %1 is %2.\n\n"
                       "Print it on A4 paper with \"Print A4 Receipt\".")
            .arg(row.receiptNo, kind));
    QVERIFY(!QFile::exists(thermalSpoolFilePath()));
}

void TestFinancePage::counterReceiptOfAPrinterThatDidNotTakeItIsNotPrinted_data()
{
    // The expected status holds marks that the test fills in later: %1 for the endpoint, <size>
    // for the number of bytes and <spool> for the spool file. The endpoint marks stand for ports
    // that are known only at run time.
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("endpoint"); // <refused>, <silent>: a loopback port of the test's
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");
    QTest::newRow("network printer refusing") << "NETWORK_RAW_9100"
                                              << "<refused>"
                                              << "Receipt Not Printed"
                                              << "Could not connect to network POS printer at %1.";
    // Takes the connection and the bytes, never answers the status request.
    QTest::newRow("network printer silent") << "NETWORK_RAW_9100"
                                            << "<silent>"
                                            << "Receipt Not Confirmed"
                                            << "Sent <size> ESC/POS bytes to network printer %1, but the "
                                               "printer did not answer the status request: "
                                               "the receipt may not have printed.";
    // The two local devices are paths at which no device is expected, so opening them fails. The
    // warning must then also name the file that kept the receipt.
    QTest::newRow("unplugged USB printer")
        << "USB_DIRECT"
        << "/dev/usb/lp97"
        << "Receipt Not Printed"
        << "The printer at %1 could not be opened; the receipt was kept in the spool file (<spool>).";
    QTest::newRow("unplugged serial printer")
        << "SERIAL_COM"
        << "/dev/ttyUSB97"
        << "Receipt Not Printed"
        << "The printer at %1 could not be opened; the receipt was kept in the spool file (<spool>).";
}

void TestFinancePage::counterReceiptOfAPrinterThatDidNotTakeItIsNotPrinted()
{
    QFETCH(QString, transport);
    QFETCH(QString, endpoint);
    QFETCH(QString, title);
    QFETCH(QString, status);
    // Declared outside the block so that it lives to the end of the test. For the silent printer
    // the port has to stay open while the page prints.
    QTcpServer listener;
    if (endpoint.startsWith(QLatin1Char('<'))) {
        // Port 0 lets the system pick a free port, so runs side by side do not collide.
        QVERIFY(listener.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        // Read before the listener may be closed, as a closed server no longer reports its port.
        // Closing it then leaves a port number at which nothing listens, and a connection to it is
        // refused.
        const quint16 port = listener.serverPort();
        if (endpoint == QLatin1String("<refused>"))
            listener.close();
        endpoint = QStringLiteral("127.0.0.1:%1").arg(port);
    }
    PeripheralDeviceRecord printer;
    printer.deviceUid = QStringLiteral("POS");
    printer.name = QStringLiteral("Counter POS");
    printer.category = QStringLiteral("RECEIPT_PRINTER");
    printer.transport = transport;
    printer.endpoint = endpoint;
    printer.isDefault = true;
    // Saved before the page is built, so that the print finds a default printer and does not take
    // the path for a school without one.
    QVERIFY(DatabaseManager::instance().saveHardwareDevice(printer));
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const FeeTransactionRecord payment = record(amina, QStringLiteral("PAYMENT"), 5000);
    FinancePage page;
    prompts->accept().accept();
    click(&page, "printCounterReceiptButton");
    // The opened PDF and one box. A printer that fails must not cost the customer the copy.
    QCOMPARE(prompts->count(), 2);
    // The copy is still made and opened.
    QCOMPARE(prompts->requests().at(0).kind, PromptKind::OpenUrl);
    const PromptRequest box = prompts->last();
    QCOMPARE(box.kind, PromptKind::Warning);
    QCOMPARE(box.title, title);
    // The expected size is found by building the same receipt again, so a change in the layout of
    // the slip does not break this test.
    const int size
        = buildEscPosReceipt(payment, DatabaseManager::instance().studentById(amina), true).bytes.size();
    // The endpoint is filled in first: arg looks for % marks in the whole text, and a path
    // inserted before it could contain some.
    status = status.arg(endpoint)
                 .replace(QLatin1String("<size>"), QString::number(size))
                 .replace(QLatin1String("<spool>"), thermalSpoolFilePath());
    QVERIFY2(box.text.startsWith(status + QStringLiteral("\n\nReceipt PDF: ")), qPrintable(box.text));
}

void TestFinancePage::counterReceiptPdfNameIsSafe()
{
    // The receipt number contains slashes, backslashes, parent steps and a blank. Used as it is in
    // a path, it would lead out of the folder or into folders that do not exist.
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    record(amina, QStringLiteral("PAYMENT"), 5000, QStringLiteral("../../RCT 9/..\\evil"));
    FinancePage page;
    prompts->accept().accept();
    click(&page, "printCounterReceiptButton");
    const QString pdf = prompts->requests().at(0).url.toLocalFile();
    // In the user's documents, where the user finds it again and no clean-up
    // of temporary files deletes it.
    QCOMPARE(QFileInfo(pdf).absolutePath(), QFileInfo(GeneratedFiles::documentsFolder()).absoluteFilePath());
    QCOMPARE(QFileInfo(pdf).absolutePath(),
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Orvanta"));
    // Both kinds of separator are ruled out. A backslash is an ordinary character on some systems
    // but divides folders on Windows.
    QVERIFY2(!QFileInfo(pdf).fileName().contains(QLatin1Char('/'))
            && !QFileInfo(pdf).fileName().contains(QLatin1Char('\\')),
        qPrintable(pdf));
    QVERIFY(QFileInfo(pdf).fileName().endsWith(QLatin1String(".pdf")));
    // The cleaned name must also be one that can be written: the file has to exist under exactly
    // the name that was opened.
    QVERIFY(QFile::exists(pdf));
}

// ---- Fee lock policy --------------------------------------------------------

void TestFinancePage::feeLockPolicyDefaultsAndSave()
{
    // On a database without these settings the form starts with the lock on and a threshold of
    // 5,000. Both settings are then written, also the switch that was not touched.
    FinancePage page;
    prompts->act(fillAndAccept([](QDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Fee Balance Threshold & Report Card Lock Policy"));
        QVERIFY(child<QCheckBox>(dialog, "feeLockEnabledCheck")->isChecked());
        auto *threshold = child<QDoubleSpinBox>(dialog, "feeLockThresholdSpin");
        QCOMPARE(threshold->value(), 5000.0);
        QCOMPARE(threshold->prefix(), QStringLiteral("KES "));
        threshold->setValue(12500);
    }));
    prompts->accept();
    click(&page, "feeLockPolicyButton");
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, QStringLiteral("Policy Saved"));
    QCOMPARE(
        prompts->last().text, QStringLiteral("Fee lock policy updated. Threshold set to KES 12,500.00."));
    DatabaseManager &db = DatabaseManager::instance();
    // A typed threshold is stored as text with two decimals, so 12500 becomes 12500.00. The
    // message shows the same value with currency and separator.
    QCOMPARE(db.setting(QStringLiteral("fee_lock_threshold")), QStringLiteral("12500.00"));
    QCOMPARE(db.setting(QStringLiteral("fee_lock_enabled")), QStringLiteral("1"));
}

void TestFinancePage::feeLockPolicyStoresWhatTheBoxShows_data()
{
    // The spelling of the stored threshold tells whether the field was written: a value left alone
    // keeps its form, as in 750000, while a typed one gets two decimals, as in 750000.00.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<double>("typed"); // 0: the threshold left alone
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("refusal");
    // The box once clamped a stored 750,000 to its 500,000 and wrote that
    // back after only the switch was changed.
    QTest::newRow("above the range, left alone") << "750000" << true << 0.0 << QString() << "750000"
                                                 << "1" << QString();
    // A stored value below zero must also be shown as it is and survive a save in which the
    // threshold was not touched.
    QTest::newRow("negative, left alone") << "-20" << true << 0.0 << QString() << "-20"
                                          << "1" << QString();
    QTest::newRow("switched off") << "8000" << false << 0.0 << QString() << "8000"
                                  << "0" << QString();
    QTest::newRow("typed past the old range") << "8000" << true << 750000.0 << QString() << "750000.00"
                                              << "1" << QString();
    // Another desk raised it while this form was open; this desk unticked
    // only the switch: the raise stays.
    QTest::newRow("raised meanwhile, switch unticked") << "5000" << false << 0.0 << "20000"
                                                       << "20000"
                                                       << "0" << QString();
    // Both changed it: refused naming the field; the form keeps what was
    // typed and the second Save writes it.
    QTest::newRow("raised meanwhile, typed too")
        << "5000" << true << 10000.0 << "20000"
        << "10000.00"
        << "1"
        << "The fee lock policy was not saved: The lock threshold of the fee lock policy changed to "
           "\u201c20000.00\u201d while this form was open; you entered \u201c10000.00\u201d.";
}

void TestFinancePage::feeLockPolicyStoresWhatTheBoxShows()
{
    QFETCH(QString, stored);
    QFETCH(bool, enable);
    QFETCH(double, typed);
    QFETCH(QString, meanwhile);
    QFETCH(QString, threshold);
    QFETCH(QString, enabled);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("fee_lock_threshold"), stored);
    FinancePage page;
    QString refused;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        auto *spin = child<QDoubleSpinBox>(dialog, "feeLockThresholdSpin");
        // The box has to show the stored number itself. If its range cut the value off, saving
        // could write back a figure nobody had chosen.
        QCOMPARE(spin->value(), stored.toDouble());
        child<QCheckBox>(dialog, "feeLockEnabledCheck")->setChecked(enable);
        if (typed > 0)
            spin->setValue(typed);
        // Written while the form is open and has already read the old value, as another desk would
        // do it.
        if (!meanwhile.isEmpty())
            db.setSetting(QStringLiteral("fee_lock_threshold"), meanwhile);
        boxButton(dialog, QDialogButtonBox::Save)->click();
        // The warning opens and is answered inside the click above, so it is already the latest
        // prompt here. The form must still hold the typed value, and the second Save is then
        // accepted.
        if (!refusal.isEmpty()) {
            refused = prompts->last().text;
            QCOMPARE(spin->value(), typed);
            boxButton(dialog, QDialogButtonBox::Save)->click();
        }
    });
    // Rows with a refusal need two answers, one for the warning and one for the confirmation; the
    // others need the confirmation alone.
    if (!refusal.isEmpty())
        prompts->accept();
    prompts->accept();
    click(&page, "feeLockPolicyButton");
    QVERIFY2(refused.startsWith(refusal), qPrintable(refused));
    QCOMPARE(prompts->last().title, QStringLiteral("Policy Saved"));
    // Where both desks typed a value, the second Save wins with 10000.00. Where this desk changed
    // just the switch, the other desk's 20000 remains.
    QCOMPARE(db.setting(QStringLiteral("fee_lock_threshold")), threshold);
    QCOMPARE(db.setting(QStringLiteral("fee_lock_enabled")), enabled);
}

// Settings that were not written are not confirmed, and the switch does not
// change without its threshold.
void TestFinancePage::feeLockPolicyNotConfirmedWhenNotWritten()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Both settings are stored before the trigger is made. They exist then, so saving them from
    // the form is an update, which is what the trigger watches.
    QVERIFY(db.setFeeLockEnabled(true));
    QVERIFY(db.setFeeLockThreshold(7000));
    // The trigger refuses the threshold and lets the switch through. If the two were saved one by
    // one, the switch could change alone; its unchanged value at the end shows that they stand or
    // fall together.
    execOrFail(
        QStringLiteral("CREATE TRIGGER refuse_threshold BEFORE UPDATE ON school_settings "
                       "WHEN NEW.key = 'fee_lock_threshold' BEGIN SELECT RAISE(ABORT, 'settings locked'); "
                       "END"));
    FinancePage page;
    prompts->act(fillAndAccept([](QDialog *dialog) {
        child<QCheckBox>(dialog, "feeLockEnabledCheck")->setChecked(false);
        child<QDoubleSpinBox>(dialog, "feeLockThresholdSpin")->setValue(100);
    }));
    prompts->accept();
    click(&page, "feeLockPolicyButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Policy Not Saved"));
    QVERIFY(prompts->last().text.contains(QLatin1String("settings locked")));
    // 7000.00 and 1 are the values from before the form was opened: neither the typed 100 nor the
    // cleared switch has been stored.
    QCOMPARE(db.setting(QStringLiteral("fee_lock_threshold")), QStringLiteral("7000.00"));
    QCOMPARE(db.setting(QStringLiteral("fee_lock_enabled")), QStringLiteral("1"));
}

void TestFinancePage::feeLockPolicyCancel()
{
    FinancePage page;
    prompts->act([](const PromptRequest &request) {
        child<QDoubleSpinBox>(request.dialog, "feeLockThresholdSpin")->setValue(100);
        request.dialog->reject();
    });
    click(&page, "feeLockPolicyButton");
    QCOMPARE(prompts->count(), 1);
    // The second argument is what comes back for a setting that is not stored. Getting "none"
    // shows that cancelling wrote nothing, not even the default threshold.
    QCOMPARE(
        DatabaseManager::instance().setting(QStringLiteral("fee_lock_threshold"), QStringLiteral("none")),
        QStringLiteral("none"));
}

// ---- Credit notes -----------------------------------------------------------

// ---- Money that comes in many at once --------------------------------------

void TestFinancePage::statementReconcilerPostsAndReloadsTheLedger()
{
    // An invoice of 9,000 and a statement line of 2,500 for the same admission number leave 6,500.
    // The line names the learner in part and the number in full.
    const int amina = learner(QStringLiteral("ADM-0042"), QStringLiteral("Amina Otieno"));
    record(amina, QStringLiteral("INVOICE"), 9000);
    FinancePage page;
    auto *ledger = child<QTableView>(&page, "feeLedgerTable");
    QCOMPARE(financeRows(ledger), 1);
    prompts
        ->act(fillAndPress(
            [](QDialog *dialog) {
                child<QTextEdit>(dialog, "statementEdit")
                    ->setPlainText(QStringLiteral("QGH1,15/01/2026 10:20:30,Pay Bill,AMINA,ADM-0042,2500"));
                // The statement has to be read before it can be applied, so the parse button is
                // pressed here, ahead of the apply button that fillAndPress clicks.
                click(dialog, "parseButton");
            },
            "applyButton"))
        .accept();
    click(&page, "mpesaReconcileButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Reconciliation Complete"));
    QCOMPARE(DatabaseManager::instance().studentById(amina).feeBalance, 6500.0);
    // The ledger goes from 1 to 2 rows without a refresh by the test: the page reloads it after
    // the dialog has posted.
    QCOMPARE(financeRows(ledger), 2);
    QCOMPARE(financeCell(ledger, 0, 4), QStringLiteral("Payment"));
}

void TestFinancePage::bursarySplitPostsAndReloadsTheLedger()
{
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    const int brian = learner(QStringLiteral("ADM-002"), QStringLiteral("Brian"));
    record(amina, QStringLiteral("INVOICE"), 30000);
    record(brian, QStringLiteral("INVOICE"), 30000);
    FinancePage page;
    auto *ledger = child<QTableView>(&page, "feeLedgerTable");
    prompts
        ->act(fillAndAccept([](QDialog *dialog) {
            // An odd cent that cannot be halved: 10,000.01 becomes 5,000.01 and 5,000.00. The
            // balances of 24,999.99 and 25,000.00 show that the cent is neither lost nor given
            // twice.
            child<QDoubleSpinBox>(dialog, "lumpSumSpin")->setValue(10000.01);
            click(dialog, "distributeButton");
        }))
        .accept();
    click(&page, "bursarySplitButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Bursary Split Posted"));
    // Two invoices and two new payments, one for each learner.
    QCOMPARE(financeRows(ledger), 4);
    QCOMPARE(DatabaseManager::instance().studentById(amina).feeBalance, 24999.99);
    QCOMPARE(DatabaseManager::instance().studentById(brian).feeBalance, 25000.0);
    QVERIFY(financeCell(ledger, 0, 0).startsWith(QStringLiteral("RCT-")));
}

void TestFinancePage::feeNoticesOpenFromTheFeeTab()
{
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    FinancePage page;
    QString title;
    prompts->act([&title](const PromptRequest &request) {
        QVERIFY(request.dialog);
        // The title is copied out while the dialog exists and compared after it has closed.
        title = request.dialog->windowTitle();
        request.dialog->reject();
    });
    click(&page, "feeNoticesButton");
    QCOMPARE(title, QStringLiteral("Multi-Up Printable Fee Reminder Notices & Broadcast"));
}

void TestFinancePage::creditNoteIssued()
{
    const int amina = learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    // Sets the balances the form must show: 2,000 before the first note, and 2,000 - 3,000 =
    // -1,000 before the second.
    record(amina, QStringLiteral("INVOICE"), 2000);
    FinancePage page;
    // Makes the scripted action for one note, so the form's empty start is checked on both
    // openings. The amount also decides which balance is expected: above 2,500 it is the first
    // note, otherwise the second.
    const auto issue = [](double amount) {
        return fillAndPress(
            [amount](QDialog *dialog) {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Issue Credit Note / Fee Waiver"));
                // Learner, reason and amount start empty: nothing is credited by Enter alone.
                auto *learners = child<QComboBox>(dialog, "creditLearnerCombo");
                QCOMPARE(learners->currentIndex(), -1);
                QCOMPARE(child<QComboBox>(dialog, "creditReasonCombo")->currentText(), QString());
                auto *amountEdit = child<QLineEdit>(dialog, "creditAmountEdit");
                QCOMPARE(amountEdit->text(), QString());
                learners->setCurrentIndex(0);
                QCOMPARE(learners->currentText(),
                    QStringLiteral("Amina (ADM-001) \u2014 Bal: %1")
                        .arg(amount > 2500 ? "2,000.00" : "-1,000.00"));
                child<QComboBox>(dialog, "creditReasonCombo")->setCurrentIndex(0);
                amountEdit->setText(QString::number(amount));
            },
            "issueCreditNoteButton");
    };
    // More than is owed: the learner is left in credit.
    prompts->act(issue(3000)).accept();
    click(&page, "creditNoteButton");
    // There is a single credit note so far, so the type is enough to find its number.
    const QString first
        = scalarOf(QStringLiteral("SELECT receipt_no FROM fee_transactions WHERE tx_type = 'CREDIT_NOTE'"))
              .toString();
    QCOMPARE(prompts->last().title, QStringLiteral("Credit Note Issued"));
    QCOMPARE(prompts->last().text, QStringLiteral("Credit note %1 recorded for KES 3,000.00.").arg(first));
    // The chosen reason is stored as the votehead, and the payment method column marks the row as
    // a credit note.
    QCOMPARE(scalarOf(QStringLiteral("SELECT votehead || '|' || payment_method || '|' || reference_code FROM "
                                     "fee_transactions WHERE receipt_no = ?"),
                 {first})
                 .toString(),
        QStringLiteral("Term Billing Correction|Credit Note|"));
    // A negative balance means that the school owes the learner. The note must not be cut down to
    // the 2,000 that were due.
    QCOMPARE(DatabaseManager::instance().studentById(amina).feeBalance, -1000.0);
    QCOMPARE(financeCell(child<QTableView>(&page, "feeLedgerTable"), 0, 0), first);

    prompts->act(issue(500)).accept();
    click(&page, "creditNoteButton");
    const QString second = financeCell(child<QTableView>(&page, "feeLedgerTable"), 0, 0);
    // The part after the second dash is the running number. The second note has to take the next
    // one, with no gap and no repeat.
    QCOMPARE(second.section(QLatin1Char('-'), 2).toInt(), first.section(QLatin1Char('-'), 2).toInt() + 1);
}

void TestFinancePage::creditNoteInTheSchoolsCurrency()
{
    {
        // The setup object is kept alive around the change of currency, as it is for the gateway
        // configuration, and its block ends before the page is built.
        const SchoolSetup setup;
        QVERIFY(LocalizationManager::instance()->setCurrency(QStringLiteral("UGX"), QStringLiteral("USh")));
    }
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    FinancePage page;
    prompts->act(fillAndPress(
        [](QDialog *dialog) {
            // The placeholder uses the currency's code and not its symbol, as does the
            // confirmation further down.
            QCOMPARE(child<QLineEdit>(dialog, "creditAmountEdit")->placeholderText(),
                QStringLiteral("Amount in UGX"));
            fillCreditNote(dialog, QStringLiteral("1000"));
        },
        "issueCreditNoteButton"));
    prompts->accept();
    click(&page, "creditNoteButton");
    QVERIFY2(prompts->last().text.endsWith(QLatin1String(" recorded for UGX 1,000.00.")),
        qPrintable(prompts->last().text));
}

// A note the database refuses must end in a warning with the database's own reason, and not in the
// confirmation.
void TestFinancePage::refusedCreditNoteShowsTheReason()
{
    learner(QStringLiteral("ADM-001"), QStringLiteral("Amina"));
    // Set up after the learner is stored and before the form opens. It affects the ledger alone,
    // so the form still has a learner to choose.
    refuseLedgerWrites(QStringLiteral("credits frozen"));
    FinancePage page;
    prompts->act(fillAndPress(
        [](QDialog *dialog) { fillCreditNote(dialog, QStringLiteral("1000")); }, "issueCreditNoteButton"));
    prompts->accept();
    click(&page, "creditNoteButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Credit Note Failed"));
    QVERIFY(prompts->last().text.contains(QLatin1String("credits frozen")));
}

// Supplies main, with the application object that widgets need before they are built. The class
// with Q_OBJECT stands in a .cpp file, so the output of moc has to be included at the end of it.
QTEST_MAIN(TestFinancePage)
#include "tst_financepage.moc"
