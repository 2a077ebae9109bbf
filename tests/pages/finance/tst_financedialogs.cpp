// The finance page's own dialogs and exports, driven through their widgets:
// fee reminders against a gateway peer of the test's own, statement
// reconciliation, the bursary split, store and voucher forms, the cashbook CSV.
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/finance/BursarySplitDialog.h"
#include "app/pages/finance/CashbookCsv.h"
#include "app/pages/finance/ExpenseVoucherDialog.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "app/pages/finance/FinanceActions.h"
#include "app/pages/finance/FinanceExpensesTab.h"
#include "app/pages/finance/FinanceStoreTab.h"
#include "app/pages/finance/MpesaReconcileDialog.h"
#include "app/pages/finance/StoreItemDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/FeeReminders.h"
#include "core/gateways/GatewaySend.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/OffThread.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"
#include "support/Themes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

using namespace orvanta;
using orvanta::test::HttpPeer;

namespace {

// A learner with a guardian and an invoice of `owed` (nothing when 0).
int learnerOwing(const QString &admission, const QString &name, double owed, const QString &phone = QString(),
    const QString &email = QString())
{
    // The row id from the insert is needed by both statements that follow, so the learner has to
    // exist before the guardian details and the invoice are written.
    const int id = test::insertLearner(admission, name);
    // A default QString() argument is null, and Qt binds a null string as SQL NULL. It is turned
    // into an empty string first, so a learner without a phone or an e-mail holds empty text in
    // that column.
    test::execOrFail(
        QStringLiteral("UPDATE students SET guardian_name = ?, guardian_phone = ?, guardian_email = ? "
                       "WHERE id = ?"),
        {QString(QStringLiteral("Guardian of ") + name), phone.isNull() ? QStringLiteral("") : phone,
            email.isNull() ? QStringLiteral("") : email, id});
    // The balance owed comes from one INVOICE row in the ledger, not from a column set on the
    // learner. With 0 no ledger row is written; 0.01 does get a row, which lets the tests check
    // that such a cent is not treated as owing.
    if (owed != 0) {
        test::execOrFail(
            QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                           "payment_method, reference_code, amount, term, academic_year, tx_date, "
                           "recorded_by) VALUES (?, ?, 'INVOICE', 'Tuition', 'Invoice', '', ?, "
                           "'Term 1', '2026', '2026-01-10', 'Bursar')"),
            {QString(QStringLiteral("INV-") + admission), id, owed});
    }
    // The id is handed back for tests that post a payment to this learner themselves, such as
    // reconcilePreviewCountsWhatApplyCredits; the others ignore it.
    return id;
}

// Both channels are switched on and both endpoint addresses are left empty. Each test that uses
// this configuration builds its manager from peerGatewayOptions(*m_http) and then reads what was
// sent off m_http, so the two belong together. The keys and the sender are made-up values.
GatewayConfig smsAndMail()
{
    GatewayConfig c;
    c.smsProvider = QStringLiteral("mspace");
    c.smsEndpoint.clear();
    c.smsApiKey = QStringLiteral("sms-key");
    c.smsUsername = QStringLiteral("greenfield");
    c.emailProvider = QStringLiteral("mspace");
    c.emailDeliveryMode = QStringLiteral("json_api");
    c.emailApiUrl.clear();
    c.emailApiKey = QStringLiteral("mail-key");
    c.senderName = QStringLiteral("Greenfield Academy");
    c.senderEmail = QStringLiteral("office@greenfield.test");
    return c;
}

// FEE_REMINDER notices as "admission|status|text".
QStringList reminderRows()
{
    // Rows come back in the order they were logged, because callers compare them by position. The
    // text goes last in the joined string, so a caller that wants just the admission number and
    // the status can take the first sections without minding what the text contains.
    QStringList rows;
    QSqlQuery q(test::testConnection());
    q.exec(QStringLiteral("SELECT student_admission, status, message_text FROM parent_notices "
                          "WHERE notice_type = 'FEE_REMINDER' ORDER BY id"));
    while (q.next())
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()}.join('|');
    return rows;
}

QStringList payments()
{
    // One line for each PAYMENT, in posting order, as "admission votehead amount prefix", for
    // example "ADM-0042 Tuition 2500.00 REC-". The first four characters of the receipt number
    // tell a reconciled payment (REC-) from a bursary receipt (RCT-). Invoices are filtered out,
    // so what learnerOwing writes does not show here.
    QStringList rows;
    QSqlQuery q(test::testConnection());
    q.exec(QStringLiteral(
        "SELECT s.admission_no, f.votehead, f.amount, substr(f.receipt_no, 1, 4) FROM "
        "fee_transactions f JOIN students s ON s.id = f.student_id WHERE f.tx_type = 'PAYMENT' "
        "ORDER BY f.id"));
    while (q.next())
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(q.value(0).toString(), q.value(1).toString(),
                        QString::number(q.value(2).toDouble(), 'f', 2), q.value(3).toString());
    return rows;
}

// Fills the expense voucher form: a votehead and a channel by their place
// in the lists (-1 for none), the payee, the reference and the amount typed.
void fillVoucherForm(QDialog *dialog, int category, const QString &payee, int channel,
    const QString &reference, const QString &amount)
{
    // An index of -1 clears a combo box's choice, which is how a caller leaves the votehead or the
    // channel unchosen. The amount goes in as text, so an empty amount or one beyond the range,
    // such as 50000000.01, can be entered just as a user would type it.
    dialog->findChild<QComboBox *>("categoryCombo")->setCurrentIndex(category);
    dialog->findChild<QLineEdit *>("payeeEdit")->setText(payee);
    dialog->findChild<QComboBox *>("channelCombo")->setCurrentIndex(channel);
    dialog->findChild<QLineEdit *>("referenceEdit")->setText(reference);
    dialog->findChild<QLineEdit *>("amountEdit")->setText(amount);
}

} // namespace

// Qt Test runs each private slot as a test of its own, with init before it and cleanup after it.
// No test relies on rows, settings or requests left by another, so one can be added, removed or
// moved without touching the rest.
class TestFinanceDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void remindersSendEachGuardianTheLoggedText();
    void remindersLogTheGatewaysRealOutcome();
    // A slot whose name ends in _data supplies the rows for the slot of the same name without that
    // ending. Qt Test calls it first and then runs the test once per row, with init and cleanup
    // around each row, so every row starts from a new database.
    void remindersCanBeStopped_data();
    void remindersCanBeStopped();
    void remindersCarryEachGuardiansOwnOutcome();
    void broadcastAgainHoldsRemindersThatMayHaveBeenDelivered();
    void reminderEmailEscapesEveryValue();
    void feeNoticesDialogBroadcastAndPrintSelection();
    void broadcastCountIsGroupedAtASchoolsSize_data();
    void broadcastCountIsGroupedAtASchoolsSize();
    void broadcastRemindsTheTargetChosen_data();
    void broadcastRemindsTheTargetChosen();

    void reconcileParsesMatchesAndPostsChosenVotehead();
    void reconcileEmptyAndAlreadyRecordedStatements();
    void reconcileSaysWhatWasNotReadOrNotPosted();
    void reconcilePreviewCountsWhatApplyCredits_data();
    void reconcilePreviewCountsWhatApplyCredits();
    void reconcileReadsAChosenFileWithoutLayingItOut();
    void reconcileShowsWhatTheStatementSaysOfEachLine();
    void reconcileHeadingsAndNamesReadWhole_data();
    void reconcileHeadingsAndNamesReadWhole();

    void bursarySplitSharesToTheCentAndPostsHiddenRows();
    void bursarySplitRefusals();

    void cashbookCsvQuotesGuardsAndOrders();
    void cashbookCsvReportsAFailedWrite();

    void storeItemDialogDefaultsAndValues();
    void storeItemDialogSavesStoredCountsBack_data();
    void storeItemDialogSavesStoredCountsBack();
    void stockMovementDialogBuildsTheMovement();
    void storeItemEditKeepsWhatChangedWhileOpen_data();
    void storeItemEditKeepsWhatChangedWhileOpen();
    void storeItemEditKeepsWhatTheBoxCouldNotShow_data();
    void storeItemEditKeepsWhatTheBoxCouldNotShow();
    void storeItemEditOpensOnTheItemAsStoredNow_data();
    void storeItemEditOpensOnTheItemAsStoredNow();
    void storeItemRefusedStaysOpenAndSavesAgain_data();
    void storeItemRefusedStaysOpenAndSavesAgain();
    void expenseVoucherDialogBuildsTheVoucher();
    void expenseVoucherDialogRefusesWhatIsMissing_data();
    void expenseVoucherDialogRefusesWhatIsMissing();

    void expenseActionsRecordRefuseAndCancel();
    void voucherNumberTakenMeanwhile_data();
    void voucherNumberTakenMeanwhile();
    void cashbookExportActions();
    void storeActionsRefuseAndMoveStock();
    void bursaryActionWithoutLearners();

    void expensesTabBannerSearchAndCancel();
    void expensesTabShowsEveryVoucherAndKeepsTheRow();
    void storeTabSummaryLowStockAndSelection();
    void storeTabReadsAPageAndSumsEveryItem();

private:
    // Holds the test's database and its folder; m_env->path() names files inside that folder. It
    // is replaced for every test and for every data row.
    std::unique_ptr<test::TestEnvironment> m_env;
    // Stands in for the SMS and e-mail providers: it records the requests that reach it and
    // answers them through a responder a test may set.
    std::unique_ptr<HttpPeer> m_http;
};

// A failed check in init makes Qt Test skip the test function. If the peer could not listen, the
// reminder tests therefore stop here instead of failing later with puzzling counts.
void TestFinanceDialogs::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    m_http = std::make_unique<HttpPeer>();
    QVERIFY(m_http->isListening());
}

// The peer is taken down before the environment, in the reverse order of init. Qt Test calls this
// after a failed test too, so a check that returns early still leaves nothing behind for the next
// one.
void TestFinanceDialogs::cleanup()
{
    m_http.reset();
    m_env.reset();
}

void TestFinanceDialogs::remindersSendEachGuardianTheLoggedText()
{
    // The four learners cover the four cases: a guardian with both channels, a balance of 0.01
    // that does not count as owing, a guardian with a phone only, and one who owes but has no
    // contact at all.
    learnerOwing("ADM-001", "Amani Otieno", 12500, "0711000001", "amani.parent@home.test");
    learnerOwing("ADM-002", "Baraka Mutua", 0.01, "0711000002");
    learnerOwing("ADM-003", "Chebet Rono", 800, "0711000003");
    learnerOwing("ADM-004", "Dalia Ouma", 300);
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_http));
    QVERIFY(gateways.setConfig(smsAndMail()));

    FeeReminderOptions options;
    options.dueDate = QDate(2026, 3, 14);
    // The spaces around the channels are deliberate: the expected message ends in "via Paybill
    // 522522.", so they have to be trimmed before the text is built.
    options.paymentChannels = QStringLiteral("  Paybill 522522  ");
    options.schoolName = QStringLiteral("Greenfield Academy");
    // prepare runs while the lambda's capture is built, on the test's own thread, and reads the
    // learners from the database there. The lambda that is handed over carries the finished list
    // and uses just that and the manager it is given.
    const FeeReminderOutcome outcome = test::sendOffThread(gateways,
        [reminders = FeeReminders::prepare(DatabaseManager::instance().students(), options)](
            CommunicationGatewayManager &g) { return FeeReminders::send(g, reminders); });
    // Three learners are counted although two have a phone: ADM-001, ADM-003 and ADM-004 owe fees,
    // and ADM-004 counts even though nobody can be reached. ADM-001 is in both the SMS and the
    // e-mail figure.
    QCOMPARE(outcome.learners, 3);
    QCOMPARE(outcome.smsRecipients, 2);
    QCOMPARE(outcome.emailRecipients, 1);
    QCOMPARE(outcome.smsSent, 2);
    QCOMPARE(outcome.emailSent, 1);

    // Each guardian's SMS is that learner's own reminder, not one fixed sentence.
    QStringList smsTexts;
    // One peer receives both channels, so the SMS requests are picked out by their path. The
    // e-mail to the first guardian is passed over here.
    for (const HttpPeer::Request &r : m_http->takeRequests()) {
        if (r.path().contains(QLatin1String("smsapi")))
            smsTexts << r.json().value("recipient").toString() + '=' + r.json().value("message").toString();
    }
    // The whole sentence is compared, which fixes its format: 12500 is written with a thousands
    // separator and two decimals, the due date in ISO form, and the payment channels follow "via".
    const QString amani
        = QStringLiteral("Dear Parent, Amani Otieno (Adm: ADM-001) has an outstanding fee balance "
                         "of KES 12,500.00 at Greenfield Academy. Please clear by 2026-03-14 via "
                         "Paybill 522522.");
    // The two requests go side by side and arrive in any order.
    smsTexts.sort();
    QCOMPARE(smsTexts.size(), 2);
    QCOMPARE(smsTexts.first(), "0711000001=" + amani);
    QVERIFY(smsTexts.last().startsWith("0711000003=Dear Parent, Chebet Rono (Adm: ADM-003)"));

    // Logged after sending, with the text that went out; 0.01 is not owing.
    const QStringList rows = reminderRows();
    // Three rows for four learners: ADM-002 with its 0.01 gets none. ADM-004 is logged as
    // NO_CONTACT with the text it would have been sent, so the register also shows who owes and
    // was not reached.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), "ADM-001|SENT|" + amani);
    QVERIFY(rows.at(1).startsWith("ADM-003|SENT|"));
    QVERIFY(rows.at(2).startsWith("ADM-004|NO_CONTACT|Dear Parent, Dalia Ouma"));
}

void TestFinanceDialogs::remindersLogTheGatewaysRealOutcome()
{
    // Each learner has a different single channel, so the failure of one provider has to show in
    // exactly one of the two rows.
    learnerOwing("ADM-001", "Amani Otieno", 1000, "0711000001");
    learnerOwing("ADM-002", "Baraka Mutua", 2000, QString(), "baraka.parent@home.test");
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_http));
    QVERIFY(gateways.setConfig(smsAndMail()));
    // The SMS provider refuses; the e-mail provider accepts.
    m_http->setResponder([](const HttpPeer::Request &request) {
        // A reply left as constructed is taken as an acceptance, as the e-mail counted as sent
        // below shows. Just the SMS path is turned into a server error.
        HttpPeer::Reply reply;
        if (request.path().contains(QLatin1String("smsapi"))) {
            reply.status = 500;
            reply.body = "{\"error\":\"down\"}";
        }
        return reply;
    });
    FeeReminderOptions options;
    options.dueDate = QDate(2026, 3, 14);
    options.schoolName = QStringLiteral("Greenfield Academy");
    const FeeReminderOutcome outcome = test::sendOffThread(gateways,
        [reminders = FeeReminders::prepare(DatabaseManager::instance().students(), options)](
            CommunicationGatewayManager &g) { return FeeReminders::send(g, reminders); });
    // The status texts speak of trouble: the failed SMS batch fills smsStatus, while emailStatus
    // stays empty because its one message went out. The batch returns normally in both cases, so a
    // caller has to read the counts and the statuses.
    QCOMPARE(outcome.smsSent, 0);
    QVERIFY(!outcome.smsStatus.isEmpty());
    QCOMPARE(outcome.emailSent, 1);
    QVERIFY(outcome.emailStatus.isEmpty());
    const QStringList rows = reminderRows();
    QCOMPARE(rows.size(), 2);
    QVERIFY2(rows.at(0).startsWith("ADM-001|FAILED|"), qPrintable(rows.at(0)));
    // No payment channels: the text ends right after the due date.
    QVERIFY(rows.at(0).endsWith("Please clear by 2026-03-14."));
    QVERIFY(rows.at(1).startsWith("ADM-002|SENT|"));
}

void TestFinanceDialogs::remindersCanBeStopped_data()
{
    QTest::addColumn<int>("stopAt"); // the first count of messages done that is answered with "stop"
    QTest::addColumn<int>("mailsSent");
    QTest::addColumn<QStringList>("statuses"); // of the reminders logged
    // With stopAt 0 the first report, at 0 done, is already answered with stop. Nothing is sent,
    // and nothing is logged either, since no reminder was attempted.
    QTest::newRow("stopped before anything went out") << 0 << 0 << QStringList();
    // The SMS is done at count 1 and the first e-mail at count 2, where the answer is stop. The
    // third guardian's reminder was part of a round that had begun, so it is logged as FAILED
    // rather than left out.
    QTest::newRow("stopped after the SMS and one e-mail") << 2 << 1 << QStringList{"SENT", "SENT", "FAILED"};
}

// Each gateway waits for its provider; the bursar can stop the rest, and
// what did go out is logged as it went.
void TestFinanceDialogs::remindersCanBeStopped()
{
    QFETCH(int, stopAt);
    QFETCH(int, mailsSent);
    QFETCH(QStringList, statuses);
    learnerOwing("ADM-001", "Amani Otieno", 1000, "0711000001");
    learnerOwing("ADM-002", "Baraka Mutua", 2000, QString(), "baraka.parent@home.test");
    learnerOwing("ADM-003", "Chebet Rono", 3000, QString(), "chebet.parent@home.test");
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_http));
    QVERIFY(gateways.setConfig(smsAndMail()));
    FeeReminderOptions options;
    options.dueDate = QDate(2026, 3, 14);
    options.schoolName = QStringLiteral("Greenfield Academy");
    QList<int> told;
    const FeeReminderOutcome outcome = test::sendOffThread(gateways,
        [&, reminders = FeeReminders::prepare(DatabaseManager::instance().students(), options)](
            CommunicationGatewayManager &g) {
            // The callback answers true to go on and false to stop. With stopAt 2, a report of 1
            // goes on (1 < 2) and a report of 2 stops (2 < 2 is false). The total is part of the
            // answer, so a total other than the three messages would stop the round early and fail
            // the checks below.
            return FeeReminders::send(g, reminders, [&](int done, int total) {
                told << done;
                return total == 3 && done < stopAt;
            });
        });
    // The last count reported is the one that was answered with stop, so no further progress is
    // told after it.
    QCOMPARE(told.last(), stopAt);
    QCOMPARE(outcome.emailSent, mailsSent);
    // In the second row this is one SMS plus one e-mail, 2 requests. The peer's own record is
    // checked as well as the outcome, because the outcome alone would not show a request that
    // slipped out after the stop.
    QCOMPARE(int(m_http->takeRequests().size()), stopAt == 0 ? 0 : 1 + mailsSent);
    QStringList logged;
    for (const QString &row : reminderRows())
        logged << row.section('|', 1, 1);
    QCOMPARE(logged, statuses);
    // Where the reason appears depends on how far the round got: stopped at once, it stands in the
    // SMS status; stopped among the e-mails, it stands in the e-mail status with that channel's
    // own figures, 1 of 2.
    if (stopAt == 0)
        QCOMPARE(outcome.smsStatus, QStringLiteral("Sending was stopped before any reminder went out."));
    else
        QCOMPARE(outcome.emailStatus, QStringLiteral("1 of 2 sent; 1 not sent (stopped)"));
}

// A batch that went out in part says nothing about any one guardian: each
// notice carries what became of that guardian's own messages, and the
// dialog's status speaks only of the channels used.
void TestFinanceDialogs::remindersCarryEachGuardiansOwnOutcome()
{
    // Each learner is one case: both channels accepted, e-mail alone refused, e-mail alone
    // accepted, and an accepted SMS with a refused e-mail. The last has to read PARTIAL, as
    // neither SENT nor FAILED would be true of it.
    learnerOwing("ADM-001", "Amani Otieno", 1000, "0711000001", "amani.parent@home.test");
    learnerOwing("ADM-002", "Baraka Mutua", 2000, QString(), "refuse.baraka@home.test");
    learnerOwing("ADM-003", "Chebet Rono", 3000, QString(), "chebet.parent@home.test");
    learnerOwing("ADM-004", "Dalia Ouma", 4000, "0711000004", "refuse.dalia@home.test");
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_http));
    QVERIFY(gateways.setConfig(smsAndMail()));
    // The e-mail provider refuses two addresses and takes the others.
    m_http->setResponder([](const HttpPeer::Request &request) {
        // The refusal depends on the address in the message's "to" field, not on the order of
        // arrival, so the same two e-mails are refused however the requests are scheduled. The SMS
        // carry their number under "recipient" and pass.
        HttpPeer::Reply reply;
        if (request.json().value("to").toString().startsWith(QLatin1String("refuse"))) {
            reply.status = 400;
            reply.body = "{\"error\":\"mailbox refused\"}";
        }
        return reply;
    });
    FeeReminderOptions options;
    options.dueDate = QDate(2026, 3, 14);
    options.schoolName = QStringLiteral("Greenfield Academy");
    const FeeReminderOutcome outcome = test::sendOffThread(gateways,
        [reminders = FeeReminders::prepare(DatabaseManager::instance().students(), options)](
            CommunicationGatewayManager &g) { return FeeReminders::send(g, reminders); });
    // Both batches end at 2 sent: two of two SMS and two of four e-mails. Those totals do not tell
    // which guardian was missed, which is why the rows are compared one by one below.
    QCOMPARE(outcome.smsSent, 2);
    QCOMPARE(outcome.emailSent, 2);
    QStringList logged;
    for (const QString &row : reminderRows())
        logged << row.section('|', 0, 1);
    QCOMPARE(logged, (QStringList{"ADM-001|SENT", "ADM-002|FAILED", "ADM-003|SENT", "ADM-004|PARTIAL"}));

    // Guardians reached by e-mail only: the unused SMS channel has no say.
    test::execOrFail(QStringLiteral("UPDATE students SET guardian_phone = ''"), {});
    // An empty responder takes the refusals away, so the same addresses that were refused above
    // are accepted in the dialog's round.
    m_http->setResponder({});
    test::PromptScript script;
    FeeNoticesDialog dialog(nullptr, &gateways);
    // The answer has to be queued before the round starts, because the summary prompt opens while
    // the event loop runs during the wait below.
    script.accept();
    dialog.sendFeeReminders();
    // The dialog sends in the background and returns at once. Waiting for running() to reach 0
    // keeps the event loop turning until the round has ended; the prompt read on the next line
    // does not exist before that.
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    const QString text = script.last().text;
    QVERIFY2(text.endsWith("\n\nGateway status (e-mail): Dispatched."), qPrintable(text));
    QVERIFY(!text.contains("Recipient list"));
    QCOMPARE(script.unexpected(), 0);
}

// The gateway reads the first reminder whole and drops the link: that
// guardian's reminder may have been delivered. Another press does not send
// it again; only the bursar's answer to send exactly those does.
void TestFinanceDialogs::broadcastAgainHoldsRemindersThatMayHaveBeenDelivered()
{
    learnerOwing("ADM-001", "Amani Otieno", 1000, "0711000001");
    learnerOwing("ADM-002", "Baraka Mutua", 2000, "0711000002");
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_http));
    QVERIFY(gateways.setConfig(smsAndMail()));
    // The first request to Amani's guardian is dropped (the two reminders
    // go side by side, so "first" is by number, not by arrival).
    m_http->setResponder(HttpPeer::dropFirstCarrying("0711000001"));
    test::PromptScript script;
    FeeNoticesDialog dialog(nullptr, &gateways);
    // takeRequests hands over what the peer has recorded and empties the record, so each call
    // gives the numbers of one round. A call left out would mix two rounds in the next comparison.
    const auto recipients = [this] {
        QStringList numbers;
        for (const HttpPeer::Request &request : m_http->takeRequests())
            numbers << request.json().value("recipient").toString();
        return numbers;
    };

    // Two prompts follow the round: the summary, which is accepted, and then the question whether
    // to send the unconfirmed reminder again, which is answered with No.
    script.accept().press(QMessageBox::No);
    dialog.sendFeeReminders();
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    QStringList firstRound = recipients();
    firstRound.sort();
    QCOMPARE(firstRound, (QStringList{"0711000001", "0711000002"}));
    QCOMPARE(script.last().title, QStringLiteral("Reminders Not Confirmed"));
    QVERIFY2(
        script.requests().at(0).text.contains("1 may have been delivered (sent; the provider's answer never "
                                              "came)"),
        qPrintable(script.requests().at(0).text));
    // The dropped reminder is logged as UNCONFIRMED, neither SENT nor FAILED: the provider read
    // it, but its answer never came. This status sets it apart from the reminder that was
    // accepted.
    QStringList logged;
    for (const QString &row : reminderRows())
        logged << row.section('|', 0, 1);
    QCOMPARE(logged, (QStringList{"ADM-001|UNCONFIRMED", "ADM-002|SENT"}));

    // Broadcast again: the unconfirmed reminder stays held.
    script.accept().press(QMessageBox::No);
    dialog.sendFeeReminders();
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    // The confirmed reminder goes out again, since pressing Broadcast asks for a new round.
    // ADM-001 is the one held back, so the peer sees a single number.
    QCOMPARE(recipients(), QStringList{"0711000002"});

    // Asked for exactly those: only the held one goes again. The round is
    // followed in the window's line like the broadcast (it was sent with no
    // line, no Stop, and no question on quitting or restoring), and the
    // line goes with its summary.
    QStringList lines;
    auto &batches = GuardianMessages::BatchesUnderWay::instance();
    // The words of each batch are collected as they change and each text is kept once. The line is
    // gone by the time the round is over, so the texts in between can be checked only by listening
    // while it runs.
    const QMetaObject::Connection following
        = connect(&batches, &GuardianMessages::BatchesUnderWay::changed, this, [&] {
              for (const GuardianMessages::BatchUnderWay &batch : batches.batches()) {
                  if (!lines.contains(batch.words()))
                      lines << batch.words();
              }
          });
    // The connected lambda holds references to locals of this test, while the batches object
    // outlives it. A failing check returns early, and without this guard a later change signal
    // would call into variables that no longer exist.
    const auto unfollow = qScopeGuard([following] { QObject::disconnect(following); });
    // Three prompts this time: the summary, the question answered with Yes, and the summary of the
    // second sending.
    script.accept().press(QMessageBox::Yes).accept();
    dialog.sendFeeReminders();
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    QVERIFY2(lines.contains(
                 QStringLiteral("Reminders Sent Again: 0 sent, 0 refused, 0 may have gone, of 1\u2026")),
        qPrintable(lines.join('|')));
    // Moved by the answer itself, the same as the summary.
    QVERIFY2(lines.contains(
                 QStringLiteral("Reminders Sent Again: 1 sent, 0 refused, 0 may have gone, of 1\u2026")),
        qPrintable(lines.join('|')));
    // The line may be removed shortly after the sending count reaches 0, so this waits for it
    // instead of reading it at once.
    QTRY_VERIFY(batches.isEmpty());
    // The order is compared without sorting: the broadcast to 0711000002 comes first, and the held
    // reminder goes out only after the question has been answered.
    QCOMPARE(recipients(), (QStringList{"0711000002", "0711000001"}));
    QCOMPARE(script.last().title, QStringLiteral("Reminders Sent Again"));
    QVERIFY2(script.last().text.startsWith("Sent again: 1 of 1 SMS"), qPrintable(script.last().text));
    QCOMPARE(script.unexpected(), 0);
}

void TestFinanceDialogs::reminderEmailEscapesEveryValue()
{
    // The body is built straight from a record, without a database. The name, the admission
    // number, the payment channels and the school's name each carry characters that mean something
    // in HTML.
    StudentRecord learner;
    learner.fullName = QStringLiteral("<script>x</script> & Co");
    learner.admissionNo = QStringLiteral("ADM-\"9\"");
    learner.feeBalance = 50;
    FeeReminderOptions options;
    options.dueDate = QDate(2026, 3, 14);
    options.paymentChannels = QStringLiteral("<a href=x>Paybill</a>");
    options.schoolName = QStringLiteral("St. <b>Mary</b>'s");
    const QString body = FeeReminders::reminderEmailBody(learner, options);
    QVERIFY(!body.contains("<script>"));
    QVERIFY(!body.contains("<a href"));
    QVERIFY(!body.contains("<b>Mary"));
    // The ampersand is checked together with the angle brackets: a value escaped twice would turn
    // "&lt;" into "&amp;lt;" and fail here.
    QVERIFY(body.contains("&lt;script&gt;x&lt;/script&gt; &amp; Co"));
    // The outer bold tags are the message's own markup and stay, while the ones inside the
    // school's name come out as text. The apostrophe may be written either way, because both forms
    // show the same character in an e-mail.
    QVERIFY(body.contains("<b>St. &lt;b&gt;Mary&lt;/b&gt;&#39;s</b>")
        || body.contains("<b>St. &lt;b&gt;Mary&lt;/b&gt;'s</b>"));
}

void TestFinanceDialogs::feeNoticesDialogBroadcastAndPrintSelection()
{
    // One learner who owes, one with 0.01 and one with nothing: the broadcast takes the first
    // alone, and the sheets for all enrolled learners take the three.
    learnerOwing("ADM-001", "Amani Otieno", 6000, "0711000001");
    learnerOwing("ADM-002", "Baraka Mutua", 0.01);
    learnerOwing("ADM-003", "Chebet Rono", 0);
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_http));
    QVERIFY(gateways.setConfig(smsAndMail()));
    test::PromptScript script;
    FeeNoticesDialog dialog(nullptr, &gateways);
    // The due date starts at two weeks from today. It is compared with Clock::today(), the
    // program's own clock, and not with the system date.
    QCOMPARE(dialog.findChild<QDateEdit *>("dueDateEdit")->date(), Clock::today().addDays(14));
    // The spaces are there to be trimmed: the setting saved by the broadcast below reads "Till
    // 889900".
    dialog.findChild<QLineEdit *>("channelsEdit")->setText(QStringLiteral(" Till 889900 "));

    script.accept();
    dialog.sendFeeReminders();
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    QCOMPARE(script.last().title, QStringLiteral("Broadcast Notices Processed"));
    QVERIFY2(script.last().text.startsWith("Processed 1 fee reminder notices.\n• 1 of 1 parent SMS/WhatsApp "
                                           "contacts accepted by the gateway.\n• 0 of 0 parent e-mail"),
        qPrintable(script.last().text));
    // The status speaks of the channel used; no e-mail went out, so none is
    // reported for it.
    QVERIFY2(
        script.last().text.endsWith("\n\nGateway status (SMS): Dispatched."), qPrintable(script.last().text));
    // Sending the reminders also stores the typed channels as the payment instructions, so the
    // next dialog opens with them.
    QCOMPARE(DatabaseManager::instance().setting("payment_instructions"), QStringLiteral("Till 889900"));

    // Printing all enrolled learners covers the three; the preview closes the dialog accepted.
    dialog.findChild<QComboBox *>("targetCombo")->setCurrentIndex(2);
    // Index 2 of the target list is all enrolled learners. The dialog is used again after a
    // broadcast, so sending must not have closed it.
    script.accept();
    dialog.printFeeNoticeSheets();
    QCOMPARE(script.last().kind, PromptKind::PrintPreview);
    QVERIFY(script.last().title.contains("(3 Students)"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(script.unexpected(), 0);

    // With a lock threshold above every balance, nothing matches.
    DatabaseManager::instance().setSetting("fee_lock_threshold", "100000");
    // A new dialog is made once the threshold is stored. Index 1 is the fee lock policy, and the
    // highest balance, 6,000, is far below 100,000, so the list is empty and a message takes the
    // place of the preview.
    FeeNoticesDialog locked(nullptr, &gateways);
    locked.findChild<QComboBox *>("targetCombo")->setCurrentIndex(1);
    script.accept();
    locked.printFeeNoticeSheets();
    QCOMPARE(script.last().title, QStringLiteral("No Students Match"));
    QCOMPARE(script.unexpected(), 0);

    // Channels left as the dialog read them are no change of the user's: a
    // change made elsewhere while it was open stays.
    FeeNoticesDialog untouched(nullptr, &gateways);
    // The change has to come after the dialog was built. The dialog read "Till 889900" and its box
    // still shows that text, so there is no edit of the user's to save, and "Paybill 222111" has
    // to survive the print.
    DatabaseManager::instance().setSetting("payment_instructions", "Paybill 222111");
    untouched.findChild<QComboBox *>("targetCombo")->setCurrentIndex(2);
    script.accept();
    untouched.printFeeNoticeSheets();
    QCOMPARE(script.last().kind, PromptKind::PrintPreview);
    QCOMPARE(DatabaseManager::instance().setting("payment_instructions"), QStringLiteral("Paybill 222111"));

    // Channels typed over the old text while another desk changed them: the
    // other desk's text is not written over, the refusal names it, nothing
    // is printed, and a second press keeps the typed text knowingly.
    FeeNoticesDialog overtyped(nullptr, &gateways);
    // Three texts are in play: the dialog read "Paybill 222111", the database now holds "Paybill
    // 522522", and the user types a third. What is stored differs both from what was read and from
    // what was typed, which is the case that is refused.
    DatabaseManager::instance().setSetting("payment_instructions", "Paybill 522522");
    overtyped.findChild<QComboBox *>("targetCombo")->setCurrentIndex(2);
    overtyped.findChild<QLineEdit *>("channelsEdit")->setText(QStringLiteral("Paybill 222111; KCB 1102"));
    script.accept();
    overtyped.printFeeNoticeSheets();
    QCOMPARE(script.last().title, QStringLiteral("Payment Instructions Changed"));
    QVERIFY2(script.last().text.contains(QLatin1String("Paybill 522522")), qPrintable(script.last().text));
    QCOMPARE(DatabaseManager::instance().setting("payment_instructions"), QStringLiteral("Paybill 522522"));
    // The refusal has shown the user what is stored now. On the second press that text has not
    // changed since, so the typed one is written and the preview follows.
    script.accept();
    overtyped.printFeeNoticeSheets();
    QCOMPARE(script.last().kind, PromptKind::PrintPreview);
    QCOMPARE(DatabaseManager::instance().setting("payment_instructions"),
        QStringLiteral("Paybill 222111; KCB 1102"));
    QCOMPARE(script.unexpected(), 0);
}

void TestFinanceDialogs::broadcastCountIsGroupedAtASchoolsSize_data()
{
    QTest::addColumn<int>("owing");
    QTest::addColumn<int>("withoutContact");
    QTest::addColumn<int>("owingNothing");
    QTest::addColumn<QString>("count");
    QTest::newRow("a whole school")
        << 5000 << 0 << 0
        << "Broadcast: reminds the guardians of 5,000 learner(s) of this target who owe fees (5,000 by SMS, "
           "5,000 by e-mail).";
    // Of the 1,200 who owe, 1,050 have no contact, which leaves 150 for each channel. The 1,500
    // paid-up learners do have contacts here, so the 150 also shows that their phones and
    // addresses are not counted.
    QTest::newRow("some unreached, some paid up")
        << 1200 << 1050 << 1500
        << "Broadcast: reminds the guardians of 1,200 learner(s) of this target who owe fees (150 by SMS, "
           "150 by e-mail). 1,050 have no phone or e-mail and are not reached. 1,500 who owe nothing get "
           "none.";
}

// A whole school read "reminds the guardians of 5000 learner(s)" beside the
// window's "4,900": the broadcast's counts are grouped like every other.
void TestFinanceDialogs::broadcastCountIsGroupedAtASchoolsSize()
{
    QFETCH(int, owing);
    QFETCH(int, withoutContact);
    QFETCH(int, owingNothing);
    QFETCH(QString, count);
    QList<StudentRecord> learners;
    // The first learners of the list owe fees and the first of those lack contacts. In the second
    // row, 0 to 1049 owe and cannot be reached, 1050 to 1199 owe and can be, and 1200 to 2699 owe
    // nothing. withoutContact must stay at or below owing for the expected text to hold.
    for (int i = 0; i < owing + owingNothing; ++i) {
        StudentRecord learner;
        learner.feeBalance = i < owing ? 1500.0 : 0.0;
        if (i >= withoutContact) {
            // The number is padded to six digits, so learner 1050 gets 0711001050. Every learner
            // has a different phone and address, which keeps the counts of guardians clear of any
            // question about shared contacts.
            learner.guardianPhone = QStringLiteral("0711%1").arg(i, 6, 10, QLatin1Char('0'));
            learner.guardianEmail = QStringLiteral("guardian%1@home.test").arg(i);
        }
        learners << learner;
    }
    // The sentence is built from a list of records by a static function, so thousands of learners
    // are tried without writing them to the database.
    QCOMPARE(FeeNoticesDialog::broadcastCountText(learners), count);
}

void TestFinanceDialogs::broadcastRemindsTheTargetChosen_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("count");
    // Lock threshold 5000: only ADM-001 (6000) and ADM-005 (5000) reach it.
    QTest::newRow("all owing")
        << 0 << QStringList{"0711000001", "0711000003", "0711000005"}
        << "Broadcast: reminds the guardians of 4 learner(s) of this target who owe "
           "fees (3 by SMS, 1 by e-mail). 1 have no phone or e-mail and are not reached.";
    // A balance equal to the threshold is included: ADM-005 owes exactly 5,000. ADM-003 and
    // ADM-004 owe less and drop out, and with ADM-004 goes the sentence about guardians who cannot
    // be reached.
    QTest::newRow("fee lock policy") << 1 << QStringList{"0711000001", "0711000005"}
                                     << "Broadcast: reminds the guardians of 2 learner(s) of this target who "
                                        "owe fees (2 by SMS, 1 by e-mail).";
    // Nobody is reminded of a balance not owed.
    QTest::newRow("all enrolled")
        << 2 << QStringList{"0711000001", "0711000003", "0711000005"}
        << "Broadcast: reminds the guardians of 4 learner(s) of this target who owe "
           "fees (3 by SMS, 1 by e-mail). 1 have no phone or e-mail and are not "
           "reached. 1 who owe nothing get none.";
}

// Broadcast reminded everyone who owed anything, whatever "Target Students"
// said: the target chosen is the one reminded, and the dialog says how
// many guardians that is before anything goes out.
void TestFinanceDialogs::broadcastRemindsTheTargetChosen()
{
    QFETCH(int, target);
    QFETCH(QStringList, recipients);
    QFETCH(QString, count);
    DatabaseManager::instance().setSetting("fee_lock_threshold", "5000");
    learnerOwing("ADM-001", "Amani Otieno", 6000, "0711000001", "amani.parent@home.test");
    // This guardian has a phone but owes nothing. The number must be missing from the recipients
    // in every row, even when all enrolled learners are the target.
    learnerOwing("ADM-002", "Baraka Mutua", 0, "0711000002");
    learnerOwing("ADM-003", "Chebet Rono", 800, "0711000003");
    learnerOwing("ADM-004", "Dalia Ouma", 300);
    learnerOwing("ADM-005", "Eli Kamau", 5000, "0711000005");
    CommunicationGatewayManager gateways(test::peerGatewayOptions(*m_http));
    QVERIFY(gateways.setConfig(smsAndMail()));
    test::PromptScript script;
    FeeNoticesDialog dialog(nullptr, &gateways);
    dialog.findChild<QComboBox *>("targetCombo")->setCurrentIndex(target);
    // The label is read after the target is chosen and before anything is sent, so it has to
    // follow the list by itself.
    QCOMPARE(dialog.findChild<QLabel *>("broadcastCountLabel")->text(), count);
    script.accept();
    dialog.sendFeeReminders();
    QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    QStringList sent;
    // E-mail requests carry no "recipient" value and are passed over; the expected lists hold
    // phone numbers alone. The numbers are sorted afterwards, as requests can arrive in any order.
    for (const HttpPeer::Request &request : m_http->takeRequests()) {
        const QString recipient = request.json().value("recipient").toString();
        if (!recipient.isEmpty())
            sent << recipient;
    }
    sent.sort();
    QCOMPARE(sent, recipients);
    QCOMPARE(script.unexpected(), 0);
}

void TestFinanceDialogs::reconcileParsesMatchesAndPostsChosenVotehead()
{
    learnerOwing("ADM-0042", "Amani Wanjiru", 5000);
    learnerOwing("ADM-0043", "Baraka Mutua", 3000);
    MpesaReconcileDialog dialog;
    // Apply starts disabled and is enabled only when parsing finds a line that can be credited.
    auto *apply = dialog.findChild<QPushButton *>("applyButton");
    QVERIFY(!apply->isEnabled());
    // There is no header line, so the cells are taken by their place: receipt, time, details,
    // payer, account number and amount. The account number is what ties a line to a learner;
    // "NOBODY" matches none.
    dialog.findChild<QTextEdit *>("statementEdit")
        ->setPlainText("QGH1,15/01/2026 10:20:30,Pay Bill,JOHN,ADM-0042,2500\n"
                       "QGH2,15/01/2026 11:00:00,Pay Bill,MARY,ADM-0043,1200\n"
                       "QGH3,15/01/2026 12:00:00,Pay Bill,PETER,NOBODY,900\n");
    dialog.parseAndMatch();
    auto *table = dialog.findChild<QTableView *>("matchTable");
    QAbstractItemModel *lines = table->model();
    // The line without a learner stays in the table, marked for a check by hand, instead of being
    // dropped. Column 4 holds the learner and column 8 the status.
    QCOMPARE(lines->rowCount(), 3);
    QCOMPARE(lines->index(2, 4).data().toString(), QStringLiteral("❌ No Student Found (Manual Check)"));
    QCOMPARE(lines->index(2, 8).data().toString(), QStringLiteral("Unmatched"));
    // The total is 2,500 + 1,200 = 3,700. The 900 of the unmatched line is parsed and shown but
    // not part of the sum that can be credited.
    QCOMPARE(dialog.findChild<QLabel *>("totalsLabel")->text(),
        QStringLiteral(
            "Parsed 3 Transactions  •  Matched: 2 Ready to Credit  •  Total Amount: KES 3,700.00"));
    QVERIFY(apply->isEnabled());
    // The ampersand of the parse button is shown, not taken for a shortcut mark.
    QCOMPARE(dialog.findChild<QPushButton *>("parseButton")->text(),
        QStringLiteral("🔍 Parse && Auto-Match Learners"));
    // The votehead is chosen in a selector made only while its cell is edited;
    // the statement's own cells cannot be edited.
    QCOMPARE(lines->index(1, 7).data().toString(), QStringLiteral("Tuition"));
    QVERIFY(!(lines->index(1, 6).flags() & Qt::ItemIsEditable));
    QVERIFY(!table->findChild<QComboBox *>());
    // The cell is made current and then opened for editing, which creates the selector as a child
    // of the table. That is why it can be found by name now and could not a line earlier.
    table->setCurrentIndex(lines->index(1, 7));
    table->edit(lines->index(1, 7));
    auto *votehead = table->findChild<QComboBox *>(QStringLiteral("voteheadEditor"));
    QVERIFY(votehead);
    votehead->setCurrentIndex(votehead->findText(QStringLiteral("Boarding")));
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user. The signal is emitted by hand so that the choice is written back to the table.
    emit votehead->activated(votehead->currentIndex());
    QCOMPARE(lines->index(1, 7).data().toString(), QStringLiteral("Boarding"));

    test::PromptScript script;
    script.accept();
    dialog.applyMatches();
    QCOMPARE(script.last().title, QStringLiteral("Reconciliation Complete"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The votehead chosen for the second line is the one posted, and the untouched first line
    // keeps Tuition. Both receipts carry the REC- prefix.
    QCOMPARE(payments(), (QStringList{"ADM-0042 Tuition 2500.00 REC-", "ADM-0043 Boarding 1200.00 REC-"}));

    // The same statement again: already recorded, nothing to apply.
    MpesaReconcileDialog again;
    // A new dialog knows nothing of the first one, so "Already Recorded" has to come from the
    // ledger, where the receipt code QGH1 was stored with the payment.
    again.findChild<QTextEdit *>("statementEdit")
        ->setPlainText("QGH1,15/01/2026 10:20:30,Pay Bill,JOHN,ADM-0042,2500");
    again.parseAndMatch();
    QCOMPARE(again.findChild<QTableView *>("matchTable")->model()->index(0, 8).data().toString(),
        QStringLiteral("Already Recorded"));
    QVERIFY(!again.findChild<QPushButton *>("applyButton")->isEnabled());
}

void TestFinanceDialogs::reconcileEmptyAndAlreadyRecordedStatements()
{
    learnerOwing("ADM-0042", "Amani Wanjiru", 5000);
    MpesaReconcileDialog dialog;
    dialog.parseAndMatch();
    QCOMPARE(dialog.findChild<QTableView *>("matchTable")->model()->rowCount(), 0);
    // isHidden is used because the dialog is never shown in this test: isVisible would be false
    // for the note whether or not the dialog had hidden it.
    QVERIFY(!dialog.findChild<QLabel *>("matchTableEmptyNote")->isHidden());
    QCOMPARE(dialog.findChild<QLabel *>("totalsLabel")->text(),
        QStringLiteral("Parsed 0 Transactions  •  Matched: 0 Ready to Credit  •  Total Amount: KES 0.00"));

    // A matched line of 0 enables apply but posts nothing; the warning says why.
    dialog.findChild<QTextEdit *>("statementEdit")->setPlainText("QGH9,15/01/2026,Pay,JOHN,ADM-0042,0");
    dialog.parseAndMatch();
    // The refusal is checked when the matcher takes a line of 0 as matched. The check after the
    // block, that no payment was written, holds in either case.
    if (dialog.rows().value(0).matchStatus == QLatin1String("MATCHED")) {
        test::PromptScript script;
        script.accept();
        dialog.applyMatches();
        QCOMPARE(script.last().title, QStringLiteral("Reconciliation Failed"));
        QVERIFY(script.last().text.startsWith("Could not apply payments: "));
        QVERIFY(script.last().text.size() > QStringLiteral("Could not apply payments: ").size());
        // A failed posting leaves the dialog unaccepted, so the user still has the statement in
        // front of them.
        QVERIFY(dialog.result() != int(QDialog::Accepted));
    }
    QVERIFY(payments().isEmpty());

    // A statement file is read and parsed at once.
    const QString path = m_env->path("statement.csv");
    // The file is written and closed before the dialog is asked to open it, so its content is on
    // disk by then.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("QGH7,15/01/2026,Pay,JOHN,ADM-0042,700\n");
    file.close();
    test::PromptScript script;
    // choose answers the file dialog with this path. Parsing follows without another press, as the
    // one row checked below shows.
    script.choose(path);
    dialog.browseStatementFile();
    QCOMPARE(dialog.rows().size(), 1);
    QCOMPARE(dialog.rows().first().receiptNo, QStringLiteral("QGH7"));

    // A file that cannot be read is said; the text box keeps its statement.
    script.choose(m_env->path("missing.csv"));
    // Two answers are queued: the missing path for the file dialog, then the acceptance of the
    // message that it could not be read.
    script.accept();
    dialog.browseStatementFile();
    QCOMPARE(script.last().title, QStringLiteral("Open Statement File"));
    QVERIFY(dialog.findChild<QTextEdit *>("statementEdit")->toPlainText().startsWith("QGH7"));
    QCOMPARE(script.unexpected(), 0);
}

// A line the reader could not read was dropped without a word, and a posting
// that left a matched line out ("already recorded") was shown as a full
// success with the count alone: both are now said beside the figures, and
// the sum credited is the sum posted.
void TestFinanceDialogs::reconcileSaysWhatWasNotReadOrNotPosted()
{
    learnerOwing("ADM-0042", "Amani Wanjiru", 5000);
    learnerOwing("ADM-0043", "Baraka Mutua", 3000);
    MpesaReconcileDialog dialog;
    auto *notes = dialog.findChild<QLabel *>("readNotesLabel");
    QVERIFY(notes->isHidden());
    dialog.findChild<QTextEdit *>("statementEdit")
        ->setPlainText("QGH1,15/01/2026 10:20:30,Paid for 5\" ruler,JOHN,ADM-0042,100\n"
                       "QGH2,15/01/2026 11:00:00,Pay Bill,MARY,ADM-0043,1200\n"
                       "QGH1,15/01/2026 10:20:30,Pay Bill,JOHN,ADM-0042,1000\n"
                       "QGH4,15/01/2026 12:00:00,\"Pay Bill,PETER,ADM-0043,900\n");
    dialog.parseAndMatch();
    QCOMPARE(dialog.findChild<QLabel *>("totalsLabel")->text(),
        QStringLiteral(
            "Parsed 3 Transactions  •  Matched: 2 Ready to Credit  •  Total Amount: KES 1,300.00  •  "
            "Repeated in the Statement: 1 (credited once)"));
    QVERIFY(!notes->isHidden());
    // Notes can quote what the statement says. Shown as plain text, a tag in a statement appears
    // as characters instead of being laid out as markup.
    QCOMPARE(notes->textFormat(), Qt::PlainText);
    QCOMPARE(notes->text(),
        QStringLiteral("1 statement line(s) could not be read:\n\u2022 Line 4: a quoted cell "
                       "is not closed; the line was not read."));

    test::PromptScript script;
    script.accept();
    dialog.applyMatches();
    // A matched line that was left out changes the title from "Complete" to "Partly Complete", and
    // the message names the receipt with the reason, so the user can look it up.
    QCOMPARE(script.last().title, QStringLiteral("Reconciliation Partly Complete"));
    QCOMPARE(script.last().text,
        QStringLiteral(
            "Successfully credited 2 fee payment transactions to student accounts (KES 1,300.00 in "
            "all)!\n\n1 matched line(s) were not posted: QGH1 (repeated in the statement).\n\nLedger "
            "balances updated."));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(payments(), (QStringList{"ADM-0042 Tuition 100.00 REC-", "ADM-0043 Tuition 1200.00 REC-"}));

    // A statement read whole hides the notes again.
    dialog.findChild<QTextEdit *>("statementEdit")->setPlainText("QGH9,15/01/2026,Pay,JOHN,ADM-0042,50");
    // The same dialog object is parsed again after it was accepted; its notes have to follow the
    // new statement and not keep those of the earlier one.
    dialog.parseAndMatch();
    QVERIFY(notes->isHidden());
    QCOMPARE(script.unexpected(), 0);
}

// The preview counted every "MATCHED" line: a receipt repeated in the
// statement showed "Matched: 3 Ready to Credit • Total Amount: KES
// 20,000.00" where Apply credited 2 lines, KES 12,500. The preview now takes
// its figures from the posting's own plan, and a repeat shows as a repeat.
void TestFinanceDialogs::reconcilePreviewCountsWhatApplyCredits_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("credited");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("totals");
    QTest::addColumn<QStringList>("statuses");
    // The header names separate Paid In and Withdrawn columns, so an amount is read from its named
    // column. A withdrawal can then be told from a payment without relying on a sign.
    const QString header = QStringLiteral(
        "Receipt No.,Completion Time,Details,Other Party Info,Account No.,Paid In,Withdrawn,Balance\n");
    QTest::newRow("a receipt repeated in the statement")
        << header
            + "QR1,15/01/2026 10:00,Pay Bill,JOHN,ADM-0042,7500,,107500\n"
              "QR2,15/01/2026 11:00,Pay Bill,MARY,ADM-0043,5000,,112500\n"
              "QR1,15/01/2026 10:00,Pay Bill,JOHN,ADM-0042,7500,,120000\n"
        << 2 << "KES 12,500.00"
        << "Parsed 3 Transactions  •  Matched: 2 Ready to Credit  •  Total Amount: KES 12,500.00  •  "
           "Repeated in the Statement: 1 (credited once)"
        << QStringList{"Matched", "Matched", "Repeated"};
    // One line can be credited, 2,500. Of the others, one has no receipt code, one has an amount
    // in Withdrawn and none in Paid In, and one carries QR9, which the test itself has put in the
    // ledger before the statement is parsed.
    QTest::newRow("a line without a receipt, a reversal, a receipt the ledger holds")
        << header
            + "QR3,15/01/2026 10:00,Pay Bill,JOHN,ADM-0042,2500,,102500\n"
              ",15/01/2026 11:00,Pay Bill,MARY,ADM-0043,900,,103400\n"
              "QR4,16/01/2026 09:00,Reversal,JOHN,ADM-0042,,1000,101400\n"
              "QR9,16/01/2026 10:00,Pay Bill,MARY,ADM-0043,400,,101300\n"
        << 1 << "KES 2,500.00"
        << "Parsed 4 Transactions  •  Matched: 1 Ready to Credit  •  Total Amount: KES 2,500.00"
        << QStringList{"Matched", "No Receipt Code", "Not a Payment", "Already Recorded"};
}

void TestFinanceDialogs::reconcilePreviewCountsWhatApplyCredits()
{
    QFETCH(QString, statement);
    QFETCH(int, credited);
    QFETCH(QString, total);
    QFETCH(QString, totals);
    QFETCH(QStringList, statuses);
    learnerOwing("ADM-0042", "Amani Wanjiru", 50000);
    const int baraka = learnerOwing("ADM-0043", "Baraka Mutua", 30000);
    // A payment typed in by hand earlier. Its reference code, QR9, is what links it to the
    // statement line; the amount is the same 400, but the receipt code is what the posting goes
    // by.
    FeeTransactionRecord typed;
    typed.studentId = baraka;
    typed.txType = QStringLiteral("PAYMENT");
    typed.amount = 400;
    typed.referenceCode = QStringLiteral("QR9");
    QVERIFY(DatabaseManager::instance().recordFeeTransaction(typed));

    MpesaReconcileDialog dialog;
    dialog.findChild<QTextEdit *>("statementEdit")->setPlainText(statement);
    dialog.parseAndMatch();
    QCOMPARE(dialog.findChild<QLabel *>("totalsLabel")->text(), totals);
    QAbstractItemModel *lines = dialog.findChild<QTableView *>("matchTable")->model();
    QStringList shown;
    // Column 8 is read for every line in order, so a status given to the wrong line fails as well
    // as a missing one.
    for (int row = 0; row < lines->rowCount(); ++row)
        shown << lines->index(row, 8).data().toString();
    QCOMPARE(shown, statuses);

    test::PromptScript script;
    script.accept();
    dialog.applyMatches();
    // Count and sum in the message are compared with the same figures the preview showed, so the
    // preview and the posting cannot drift apart unnoticed.
    QVERIFY2(script.last().text.startsWith(QStringLiteral(
                 "Successfully credited %1 fee payment transactions to student accounts (%2 in all)!")
                                               .arg(credited)
                                               .arg(total)),
        qPrintable(script.last().text));
    // The one added to the credited lines is the QR9 payment recorded at the start; the
    // statement's own QR9 line must not add a second.
    QCOMPARE(payments().size(), credited + 1);
}

// Each import dialog put the whole file into its text box before reading it:
// a single line of a megabyte took 104 s to appear. The chosen file now goes
// straight to the reader; the box shows a cut preview, read only, with a
// note, and what the decoder said of the file's encoding is shown.
void TestFinanceDialogs::reconcileReadsAChosenFileWithoutLayingItOut()
{
    learnerOwing("ADM-0042", "Amani Wanjiru", 5000);
    const QString path = m_env->path("long.csv");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Windows-1252 ("Zo\xEB"), and one line of a megabyte.
    file.write("QGH1,15/01/2026,Pay Bill Zo\xEB,JOHN,ADM-0042,700\n");
    // The second line is just over a megabyte in one cell, long enough to show whether the reader
    // or the text box cuts it.
    file.write("QGH2,15/01/2026," + QByteArray(1024 * 1024, 'x') + ",JOHN,ADM-0042,300\n");
    file.close();

    MpesaReconcileDialog dialog;
    test::PromptScript script;
    script.choose(path);
    dialog.browseStatementFile();
    // Both lines read whole from the file, the long one too.
    QCOMPARE(dialog.rows().size(), 2);
    // The whole cell, 1,048,576 characters, reaches the parsed row. A reader fed from the box's
    // shortened preview would give fewer.
    QCOMPARE(dialog.rows().at(1).details.size(), 1024 * 1024);
    // In UTF-8 the byte EB must be followed by continuation bytes, and here a comma comes next, so
    // the file cannot be UTF-8. Read as Windows-1252 the same byte is the letter ë.
    QCOMPARE(dialog.rows().at(0).details, QStringLiteral("Pay Bill Zo\u00EB"));
    auto *box = dialog.findChild<QTextEdit *>("statementEdit");
    // The box shows a part of the file while the rows come from all of it. If the preview could be
    // edited, a change to it would look like a change to the statement.
    QVERIFY(box->isReadOnly());
    // The limit allows 71,680 characters, far below the megabyte of the second line, so the
    // preview must have been cut within that line.
    QVERIFY2(box->toPlainText().size() < 70 * 1024, qPrintable(QString::number(box->toPlainText().size())));
    const QString notes = dialog.findChild<QLabel *>("readNotesLabel")->text();
    QVERIFY2(
        notes.startsWith(QStringLiteral("Notes on the statement (2):\n\u2022 The file is not UTF-8 text; it "
                                        "was read as Windows-1252")),
        qPrintable(notes));
    QVERIFY2(
        notes.contains(QStringLiteral("\u2022 The file is imported whole as it was read; 1 line(s) longer")),
        qPrintable(notes));

    QCOMPARE(script.unexpected(), 0);
}

// A failed line, a reversal and the payment it undoes read "MATCHED" or
// "not a payment (nothing paid in)" with no word of why. The preview now
// shows the statement's own status and type and the reason for every line
// that is not credited, and a reversal of a posted receipt names its learner.
void TestFinanceDialogs::reconcileShowsWhatTheStatementSaysOfEachLine()
{
    const int amani = learnerOwing("ADM-0042", "Amani Wanjiru", 50000);
    // An earlier payment with reference QP9, for the fourth line of the statement to undo. Its
    // date, 2026-01-10, comes back in the texts below.
    FeeTransactionRecord posted;
    posted.studentId = amani;
    posted.txType = QStringLiteral("PAYMENT");
    posted.amount = 900;
    posted.referenceCode = QStringLiteral("QP9");
    posted.txDate = QStringLiteral("2026-01-10");
    QVERIFY(DatabaseManager::instance().recordFeeTransaction(posted));
    MpesaReconcileDialog dialog;
    // The extra columns are what the reasons are built from: Transaction Status tells a failed
    // line from a completed one, and Linked Transaction ID ties a reversal to its payment, QP3 to
    // QP1 and QP4 to QP9.
    dialog.findChild<QTextEdit *>("statementEdit")
        ->setPlainText(
            "Receipt No.,Completion Time,Details,Transaction Status,Paid In,Withdrawn,Other Party Info,"
            "Linked Transaction ID,A/C No.\n"
            "QP1,15/01/2026,Pay Bill Online,Completed,1500,,JOHN,,ADM-0042\n"
            "QP2,15/01/2026,Pay Bill Online,Failed,2000,,JOHN,,ADM-0042\n"
            "QP3,16/01/2026,Pay Bill Reversal,Completed,,1500,JOHN,QP1,ADM-0042\n"
            "QP4,16/01/2026,Pay Bill Reversal,Completed,,900,JOHN,QP9,ADM-0042\n");
    dialog.parseAndMatch();
    QAbstractItemModel *lines = dialog.findChild<QTableView *>("matchTable")->model();
    QStringList shown;
    for (int row = 0; row < lines->rowCount(); ++row) {
        // Each line is put together from the payer cell, the learner cell, the status and the
        // status's tip, so one comparison covers what the user reads and what is shown on pointing
        // at it.
        shown << QStringLiteral("%1 | %2 | %3 | %4")
                     .arg(lines->index(row, 2).data().toString(), lines->index(row, 4).data().toString(),
                         lines->index(row, 8).data().toString(),
                         lines->index(row, 8).data(Qt::ToolTipRole).toString());
    }
    QCOMPARE(shown,
        (QStringList{
            "JOHN (Pay Bill Online) [Completed] | Amani Wanjiru (ADM-0042) — Grade 4 | Reversed | undone "
            "by QP3 on line 4",
            "JOHN (Pay Bill Online) [Failed] | — Not a payment: its status is 'Failed', not Completed | "
            "Not a Payment | its status is 'Failed', not Completed",
            "JOHN (Pay Bill Reversal) [Completed] | — Not a payment: its details say 'Pay Bill Reversal'; it "
            "undoes QP1 of this statement | Not a Payment | its details say 'Pay Bill Reversal'; it undoes "
            "QP1 "
            "of this statement",
            "JOHN (Pay Bill Reversal) [Completed] | Amani Wanjiru (ADM-0042) — Grade 4 | Reverses a Posted "
            "Payment | "
            "it "
            "undoes QP9, already posted to Amani Wanjiru (ADM-0042) on 2026-01-10: that posting stays until "
            "it "
            "is reversed by hand"}));
    // Nothing is left to credit: QP1 is undone, QP2 failed, and QP3 and QP4 are reversals. Apply
    // therefore stays off although one line would match on its account number alone.
    QVERIFY(!dialog.findChild<QPushButton *>("applyButton")->isEnabled());
    // QP4 is the one line that asks the user to do something, since its payment is already in the
    // ledger and posting the statement does not take it out. The others are explained in the table
    // alone.
    QCOMPARE(dialog.findChild<QLabel *>("readNotesLabel")->text(),
        QStringLiteral(
            "Notes on the statement (1):\n\u2022 Line 5: it undoes QP9, already posted to Amani Wanjiru "
            "(ADM-0042) on 2026-01-10; that posting stays until you reverse it by hand."));
}

// The learner column took what the fixed columns left, so at 1024 x 600 its
// heading read "CHED LEA" and names were cut. Every heading now reads whole
// or gives its text as a tip, and the learner's name shows whole.
void TestFinanceDialogs::reconcileHeadingsAndNamesReadWhole_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("dark");
    // Two screen sizes by two themes give four rows, each named after its case, for example
    // "1024x600 dark".
    for (const QSize size : {QSize(1366, 768), QSize(1024, 600)}) {
        for (const bool dark : {false, true}) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(dark ? "dark" : "light")))
                << size << dark;
        }
    }
}

void TestFinanceDialogs::reconcileHeadingsAndNamesReadWhole()
{
    QFETCH(QSize, screen);
    QFETCH(bool, dark);
    test::applyTheme(dark);
    // The theme applies to the whole program, so it is set back when the test ends. The guard does
    // this after a failed check too; otherwise the tests that follow would run in the dark theme.
    const auto lightAgain = qScopeGuard([] { test::applyTheme(false); });
    learnerOwing("ADM-2026-0042", "Wanjikũ Nyambura-Achieng' O'Brien", 50000);
    MpesaReconcileDialog dialog;
    // The dialog gets the size it would have on the row's screen, whatever display the test runs
    // on. The screen enters here as a plain rectangle.
    const AppTheme::FittedSize fitted = AppTheme::fittedSize(QRect(QPoint(), screen), 1140, 720, 640, 460);
    dialog.resize(fitted.size);
    // The amount holds a comma and is therefore quoted, and the payer's cell mixes a number with a
    // name. Both widen the line as real statements do.
    dialog.findChild<QTextEdit *>("statementEdit")
        ->setPlainText("QGH1,15/01/2026 10:20:30,Pay Bill Online,254712345678 - WANJIKU OBRIEN,"
                       "ADM-2026-0042,\"12,500.00\"\n");
    dialog.parseAndMatch();
    dialog.show();
    // Column widths are settled once the window is laid out, so the header is measured after the
    // window is exposed and not before.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *table = dialog.findChild<QTableView *>("matchTable");
    QHeaderView *header = table->horizontalHeader();
    QAbstractItemModel *lines = table->model();
    for (int column = 0; column < lines->columnCount(); ++column) {
        const QString heading = lines->headerData(column, Qt::Horizontal).toString();
        // A heading fits when the width it asks for is no more than the width it has. If it does
        // not fit, its tip must hold the same text, so a cut heading can still be read.
        const bool whole = header->sectionSizeHint(column) <= header->sectionSize(column);
        QVERIFY2(whole || lines->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString() == heading,
            qPrintable(heading));
    }
    // The heading and the name of the matched learner read whole.
    QVERIFY2(header->sectionSizeHint(4) <= header->sectionSize(4),
        qPrintable(QStringLiteral("%1 needs %2 pixels, has %3")
                       .arg(lines->headerData(4, Qt::Horizontal).toString())
                       .arg(header->sectionSizeHint(4))
                       .arg(header->sectionSize(4))));
    // The name shows whole when pointed at.
    const QString name = lines->index(0, 4).data().toString();
    QVERIFY(name.startsWith(QStringLiteral("Wanjikũ Nyambura-Achieng' O'Brien")));
    QCOMPARE(lines->index(0, 4).data(Qt::ToolTipRole).toString(), name);
    // At 1366 every column is in sight; below that the table scrolls sideways
    // rather than squeeze the learner.
    if (screen.width() >= 1366) {
        // The left edge of the last column plus its width gives where the table's content ends.
        // When that is within the viewport, all columns are visible without scrolling sideways.
        QVERIFY2(header->sectionViewportPosition(8) + header->sectionSize(8) <= table->viewport()->width(),
            qPrintable(QStringLiteral("%1 + %2 > %3")
                           .arg(header->sectionViewportPosition(8))
                           .arg(header->sectionSize(8))
                           .arg(table->viewport()->width())));
    }
}

void TestFinanceDialogs::bursarySplitSharesToTheCentAndPostsHiddenRows()
{
    // Learner i owes 1,000 times i, except the second, who owes 0.01. The balances all differ, and
    // there are two more learners than the ten that are considered for ticking at the start.
    for (int i = 1; i <= 12; ++i)
        learnerOwing(QStringLiteral("ADM-%1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("Learner %1").arg(i), i == 2 ? 0.01 : 1000.0 * i);
    const QList<StudentRecord> learners = DatabaseManager::instance().students();
    BursarySplitDialog dialog(learners);
    // The lump sum starts empty, so nothing is allocated until the cheque's amount is typed.
    QCOMPARE(dialog.findChild<QDoubleSpinBox *>("lumpSumSpin")->value(), 0.0);
    QVERIFY(dialog.allocations().isEmpty());
    dialog.findChild<QDoubleSpinBox *>("lumpSumSpin")->setValue(50000);
    // Shares go to ticked rows. The balances play no part in the amounts, since the lump sum is
    // divided by the number of ticks.
    dialog.distributeEqually();
    // Only owing rows among the first ten start ticked: 9 of them (row 2 owes 0.01).
    QList<QPair<int, double>> split = dialog.allocations();
    QCOMPARE(split.size(), 9);
    double total = 0;
    for (const auto &a : split)
        total += a.second;
    // The sum is rounded to whole cents before it is compared. Nine doubles with fractions may
    // miss 50,000 by a tiny amount when added, while a share wrong by one cent would still show.
    QCOMPARE(qRound64(total * 100), qint64(5000000));
    QCOMPARE(split.first().second, 5555.60); // 50,000 / 9 = 5,555.55, the 5 cents left over go first
    // Nine shares of 5,555.55 come to 49,999.95. The first learner takes the missing 0.05, and
    // every later one has the plain share.
    QCOMPARE(split.at(1).second, 5555.55);

    // Three learners: 16,666.68 and two of 16,666.66.
    dialog.uncheckAll();
    QVERIFY(dialog.allocations().isEmpty());
    auto *table = dialog.findChild<QTableWidget *>("learnerTable");
    // The tick is set on the table's item, which raises the same change signal as a click. The
    // dialog's handling of a tick is therefore exercised, and the flag and amount checks below
    // depend on it.
    const auto tick = [table](int row) { table->item(row, 0)->setCheckState(Qt::Checked); };
    // Rows 0, 3 and 11 are ADM-001, ADM-004 and ADM-012. The last lies outside the first ten and
    // was not ticked at the start, and row 3 is the one the filter hides later.
    tick(0);
    tick(3);
    tick(11);
    // An amount is typed into a ticked row only; unticking sets it back to 0.
    QVERIFY(!(table->item(5, 4)->flags() & Qt::ItemIsEditable));
    QVERIFY(table->item(3, 4)->flags() & Qt::ItemIsEditable);
    // The amount is typed in a spin box that exists while the cell is edited.
    table->setCurrentCell(3, 4);
    table->editItem(table->item(3, 4));
    auto *editor = table->findChild<QDoubleSpinBox *>("amountEditor");
    QVERIFY(editor);
    editor->setValue(1234.5);
    // Return closes the editor and hands its value to the table. That may happen after the key
    // event has returned, so the next line waits for the value.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(table->item(3, 4)->data(Qt::EditRole).toDouble(), 1234.5);
    QVERIFY(dialog.findChild<QLabel *>("totalsLabel")->text().contains("Allocated Total: KES 1,234.50"));
    // Unticking clears the typed 1,234.50 and takes it out of the total in the same step, so an
    // unticked row cannot leave an amount behind.
    table->item(3, 0)->setCheckState(Qt::Unchecked);
    QCOMPARE(table->item(3, 4)->data(Qt::EditRole).toDouble(), 0.0);
    QVERIFY(dialog.findChild<QLabel *>("totalsLabel")
                ->text()
                .startsWith("Selected: 2 learners  •  Allocated Total: KES 0.00"));
    tick(3);
    // A filter hides rows, which still take part.
    dialog.findChild<QLineEdit *>("filterEdit")->setText("learner 1");
    // The text "learner 1" keeps Learner 1, 10, 11 and 12 in sight and hides Learner 4 in row 3,
    // which is ticked.
    QVERIFY(table->isRowHidden(3));
    dialog.distributeEqually();
    split = dialog.allocations();
    QCOMPARE(split.size(), 3);
    // Three shares of 16,666.66 come to 49,999.98; the two cents left over go to the first
    // learner. The hidden row gets its share like the visible ones.
    QCOMPARE(split.at(0).second, 16666.68);
    QCOMPARE(split.at(1).second, 16666.66);
    QCOMPARE(split.at(2).second, 16666.66);
    QVERIFY(dialog.findChild<QLabel *>("totalsLabel")->text().endsWith("Remainder: KES 0.00"));

    dialog.findChild<QLineEdit *>("referenceEdit")->setText(" CHQ-004912 ");
    int reloads = 0;
    test::PromptScript script;
    script.accept();
    // post returns the number of receipts issued and calls the reload function once for the whole
    // set, not once per learner.
    QCOMPARE(BursarySplitDialog::post(nullptr, dialog, [&reloads] { ++reloads; }), 3);
    QCOMPARE(reloads, 1);
    QCOMPARE(
        script.last().text, QStringLiteral("Issued 3 official bursary receipt(s) under NG-CDF Bursary."));
    QCOMPARE(payments().size(), 3);
    // The second payment belongs to ADM-004, the learner hidden by the filter: hidden rows are
    // posted and not merely counted.
    QVERIFY(payments().at(1).startsWith("ADM-004 "));
    // Receipts of the ledger's one series, not a series of their own.
    QVERIFY(payments().at(0).endsWith(" RCT-"));
}

void TestFinanceDialogs::bursarySplitRefusals()
{
    learnerOwing("ADM-001", "Amani", 4000);
    BursarySplitDialog dialog(DatabaseManager::instance().students());
    test::PromptScript script;

    // A lump sum of 0 distributes 0: nothing to post.
    dialog.findChild<QDoubleSpinBox *>("lumpSumSpin")->setValue(0);
    // With a lump sum of 0 the ticked learner's share is 0, and such a row is not an allocation.
    // post therefore stops with a message before it writes anything.
    dialog.distributeEqually();
    script.accept();
    QCOMPARE(BursarySplitDialog::post(nullptr, dialog), 0);
    QCOMPARE(script.last().title, QStringLiteral("No Allocations"));

    // The full balance, but an emptied sponsor: the store refuses and nothing is written.
    dialog.fillFullBalance();
    // Filling the full balance gives the learner the 4,000 owed although the lump sum is still 0.
    // This provides a real allocation, so the refusal below can come from the sponsor alone.
    QCOMPARE(dialog.allocations().value(0).second, 4000.0);
    dialog.findChild<QComboBox *>("sponsorCombo")->setCurrentText("   ");
    script.accept();
    int reloads = 0;
    // A refused posting returns 0 and leaves the reload uncalled, since nothing in the ledger has
    // changed.
    QCOMPARE(BursarySplitDialog::post(nullptr, dialog, [&reloads] { ++reloads; }), 0);
    QCOMPARE(script.last().title, QStringLiteral("Bursary Allocation Failed"));
    QVERIFY(!script.last().text.isEmpty());
    QCOMPARE(reloads, 0);
    QVERIFY(payments().isEmpty());
    QCOMPARE(script.unexpected(), 0);
}

void TestFinanceDialogs::cashbookCsvQuotesGuardsAndOrders()
{
    // With nothing to list the text is the header line alone, so an empty export still opens with
    // its columns.
    QCOMPARE(CashbookCsv::text({}, {}),
        QStringLiteral("Date,RefNo,Type,AccountCategory,Party,Channel,CashIn,CashOut,Status\n"));
    FeeTransactionRecord pay;
    pay.txDate = "2026-02-01";
    pay.receiptNo = "RCT-1";
    pay.txType = "PAYMENT";
    pay.votehead = "Tuition";
    // A spreadsheet would run a cell that begins with "=" as a formula. The expected line shows an
    // apostrophe in front, which makes it text, and each inner quote doubled as CSV requires.
    pay.fullName = "=HYPERLINK(\"http://x\")";
    pay.paymentMethod = "M-Pesa";
    pay.amount = 1234567.5;
    // A copy of the payment, changed to an invoice. An invoice moves no money, so it must be
    // absent from the cashbook: three lines are left, the header, the payment and the voucher.
    FeeTransactionRecord invoice = pay;
    invoice.txType = "INVOICE";
    invoice.receiptNo = "INV-1";
    SchoolExpenseRecord voucher;
    voucher.expenseDate = "2026-02-02";
    voucher.voucherNo = "PV-1";
    voucher.category = "Repairs";
    voucher.payee = "Otieno \"Fundi\", Builders";
    voucher.paymentMode = "Petty Cash Voucher";
    voucher.amount = 800;
    // A cancelled voucher is still listed with its amount, and its status cell says it was
    // cancelled, so the voucher numbers in the export have no gap.
    voucher.status = "Cancelled";
    const QStringList lines = CashbookCsv::text({pay, invoice}, {voucher}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // 1234567.5 is written as 1234567.50, with two decimals and no grouping. A grouping comma in
    // an unquoted number would split it into several cells.
    QCOMPARE(lines.at(1),
        QStringLiteral(
            "\"2026-02-01\",\"RCT-1\",RECEIPT,\"Tuition\",\"'=HYPERLINK(\"\"http://x\"\")\",\"M-Pesa\","
            "1234567.50,0.00,Posted"));
    // The money side follows the type: a receipt fills CashIn with CashOut at 0.00, and an expense
    // does the reverse. The payee's comma and quotes stay within one quoted cell.
    QCOMPARE(lines.at(2),
        QStringLiteral("\"2026-02-02\",\"PV-1\",EXPENSE,\"Repairs\",\"Otieno \"\"Fundi\"\", Builders\","
                       "\"Petty Cash Voucher\",0.00,800.00,\"Cancelled\""));
}

void TestFinanceDialogs::cashbookCsvReportsAFailedWrite()
{
    const QString good = m_env->path("cashbook.csv");
    QString error;
    QVERIFY2(CashbookCsv::write(good, {}, {}, &error), qPrintable(error));
    QFile written(good);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // A spreadsheet opened by double-click reads UTF-8 only after a byte-order mark.
    QVERIFY(written.readAll().startsWith("\xEF\xBB\xBF"
                                         "Date,RefNo,"));
    // A folder that does not exist: refused, with a reason.
    error.clear();
    // The folder in the path does not exist, so the file cannot be created. write has to return
    // false and fill the error text, which is what exportCashbookCsv needs to report a failure.
    QVERIFY(!CashbookCsv::write(m_env->path("missing/folder/cashbook.csv"), {}, {}, &error));
    QVERIFY(!error.isEmpty());
}

void TestFinanceDialogs::storeItemDialogDefaultsAndValues()
{
    InventoryItemRecord fresh;
    fresh.itemCode = QStringLiteral("STK-0001");
    // Set to 0 on purpose: a new item opens with a reorder level of 10 all the same, whereas the
    // stored item further down keeps its 0.
    fresh.minReorderLevel = 0;
    StoreItemDialog adding(fresh, false);
    QCOMPARE(adding.windowTitle(), QStringLiteral("Add New Store / Kitchen Item"));
    adding.findChild<QLineEdit *>("nameEdit")->setText("  Dry Maize  ");
    InventoryItemRecord made = adding.record();
    QCOMPARE(made.itemCode, QStringLiteral("STK-0001"));
    QCOMPARE(made.itemName, QStringLiteral("Dry Maize"));
    QCOMPARE(made.minReorderLevel, 10);
    // Category, unit and location were not touched, so these are the form's own starting values
    // for a new item.
    QCOMPARE(made.category, QStringLiteral("Food & Kitchen Rations"));
    QCOMPARE(made.unit, QStringLiteral("Bags"));
    QCOMPARE(made.location, QStringLiteral("Main School Store"));

    InventoryItemRecord stored;
    stored.id = 7;
    stored.itemCode = "STK-0007";
    stored.itemName = "Ties";
    stored.category = "uniforms"; // one of the eight in another case
    stored.unit = "Dozens";
    stored.minReorderLevel = 0;
    StoreItemDialog editing(stored, true);
    QCOMPARE(editing.windowTitle(), QStringLiteral("Edit Store Item"));
    editing.findChild<QComboBox *>("unitCombo")->setCurrentText("  Rolls ");
    made = editing.record();
    // The id is carried through the form. Without it the record could not be saved back to the
    // same item.
    QCOMPARE(made.id, 7);
    // When editing, 0 is a value somebody stored and is kept. The default of 10 belongs to new
    // items.
    QCOMPARE(made.minReorderLevel, 0);
    // record() gives the list's own spelling. That a save leaves a category stored in another
    // letter case as it was is checked through FinanceActions, in
    // storeItemEditKeepsWhatTheBoxCouldNotShow.
    QCOMPARE(made.category, QStringLiteral("Uniforms"));
    QCOMPARE(made.unit, QStringLiteral("Rolls"));
}

void TestFinanceDialogs::storeItemDialogSavesStoredCountsBack_data()
{
    QTest::addColumn<qint64>("stock");
    QTest::addColumn<qint64>("reorder");
    QTest::addColumn<QString>("category");
    // The portal stores a reorder level up to the store's bound; the form's
    // narrower box cut it to 100,000 on the next save of the item's name.
    QTest::newRow("reorder level past the old box") << qint64(40) << qint64(500000) << QString();
    // Both counts sit at 1,000,000, the largest value these rows use, so a widget with a lower
    // maximum would cut them.
    QTest::newRow("both at the store's bound") << qint64(1000000) << qint64(1000000) << QString();
    QTest::newRow("small counts") << qint64(12) << qint64(3) << QString();
    // A category the list lacks was given back as the list's first.
    QTest::newRow("category the list lacks") << qint64(12) << qint64(3) << QStringLiteral("Dormitory Linen");
}

void TestFinanceDialogs::storeItemDialogSavesStoredCountsBack()
{
    QFETCH(qint64, stock);
    QFETCH(qint64, reorder);
    QFETCH(QString, category);
    InventoryItemRecord stored;
    stored.id = 4;
    stored.itemCode = QStringLiteral("STK-0004");
    stored.itemName = QStringLiteral("Rice");
    stored.quantityInStock = stock;
    stored.minReorderLevel = reorder;
    // An empty category in the row means that any listed one will do. It is taken from
    // storeCategories() at run time, so the test does not repeat an entry of that list.
    if (category.isEmpty())
        category = storeCategories().value(1);
    stored.category = category;
    StoreItemDialog editing(stored, true);
    // Just the name is edited. The counts and the category pass through their widgets untouched
    // and must come back exactly as they went in.
    editing.findChild<QLineEdit *>("nameEdit")->setText(QStringLiteral("Rice (50kg)"));
    const InventoryItemRecord made = editing.record();
    QCOMPARE(made.quantityInStock, stock);
    QCOMPARE(made.minReorderLevel, reorder);
    QCOMPARE(made.category, category);
}

void TestFinanceDialogs::storeItemEditKeepsWhatChangedWhileOpen_data()
{
    // What another writer (the portal served inside the form's loop, another
    // page) does while the form is open, and what the user changes.
    QTest::addColumn<QString>("meanwhile");   // "issue", "rename", "restock" or ""
    QTest::addColumn<QString>("userChanges"); // "cost", "stock", "stock to 70", "name"
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<qint64>("stock");
    QTest::addColumn<double>("cost");
    QTest::addColumn<QString>("name");
    const QString stockMoved = QStringLiteral("The stock of Dry Maize changed to 70 while this form was "
                                              "open; you entered 90. Nothing was saved. The form keeps "
                                              "what you entered: save again to store it over what stands "
                                              "now, or cancel to keep what stands.");
    // The item starts at 100. The issue takes 30, leaving 70, while the user raises the cost to
    // 4,500. Different fields were changed, so both changes stand and nothing is refused.
    QTest::newRow("issue meanwhile, cost changed")
        << "issue"
        << "cost" << QString() << qint64(70) << 4500.0 << "Dry Maize";
    // Here both sides changed the stock: the register brought it to 70 and the user entered 90.
    // Writing 90 would undo the issue, so the save is refused and the cost stays at 4,000 as well.
    QTest::newRow("issue meanwhile, stock changed")
        << "issue"
        << "stock" << stockMoved << qint64(70) << 4000.0 << "Dry Maize";
    // Both sides arrive at the same number. There is nothing to lose by saving, so equal values
    // are not treated as a conflict.
    QTest::newRow("issue meanwhile, stock typed as it now stands")
        << "issue"
        << "stock to 70" << QString() << qint64(70) << 4000.0 << "Dry Maize";
    // The user never touched the name, so the form's old "Dry Maize" must not be written over the
    // new one: a field left alone follows what is stored.
    QTest::newRow("renamed meanwhile, cost changed")
        << "rename"
        << "cost" << QString() << qint64(100) << 4500.0 << "Dry Maize (90kg)";
    QTest::newRow("renamed meanwhile, name changed")
        << "rename"
        << "name"
        << QStringLiteral(
               "The name of Dry Maize changed to \u201cDry Maize (90kg)\u201d while this form was open; you "
               "entered \u201cMaize\u201d. Nothing was saved. The form keeps what you entered: save again to "
               "store it over what stands now, or cancel to keep what stands.")
        << qint64(100) << 4000.0 << "Dry Maize (90kg)";
    // 100 + 25 = 125. The form still showed 100, and saving the cost must not bring the old count
    // back.
    QTest::newRow("restock meanwhile, cost changed")
        << "restock"
        << "cost" << QString() << qint64(125) << 4500.0 << "Dry Maize";
    QTest::newRow("nothing meanwhile, stock changed")
        << ""
        << "stock" << QString() << qint64(90) << 4000.0 << "Dry Maize";
}

void TestFinanceDialogs::storeItemEditKeepsWhatTheBoxCouldNotShow_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("stored");
    // The unit cost box stopped at 5,000,000 while the store and the portal
    // take 100,000,000: a supplier-only edit wrote 5,000,000 back.
    QTest::newRow("cost past the old box") << "unit_cost" << QVariant(6500000.0);
    QTest::newRow("cost far past the old box") << "unit_cost" << QVariant(25000000.0);
    QTest::newRow("category off the list") << "category" << QVariant(QStringLiteral("Furniture"));
    QTest::newRow("category in another letter case") << "category" << QVariant(QStringLiteral("uniforms"));
    // An empty unit, and in the next row an empty location, must stay empty. A combo box may show
    // a first entry in their place, and saving that would invent a value nobody chose.
    QTest::newRow("unit left empty") << "unit" << QVariant(QStringLiteral(""));
    QTest::newRow("location left empty") << "location" << QVariant(QStringLiteral(""));
}

// Open the item whose stored field sits outside what a widget shows, change
// only the supplier, save: every other stored field stays as it was.
void TestFinanceDialogs::storeItemEditKeepsWhatTheBoxCouldNotShow()
{
    QFETCH(QString, column);
    QFETCH(QVariant, stored);
    DatabaseManager &db = DatabaseManager::instance();
    InventoryItemRecord item;
    item.itemName = QStringLiteral("Dry Maize");
    item.unit = QStringLiteral("Bags");
    item.category = QStringLiteral("Food & Kitchen Rations");
    item.quantityInStock = 100;
    item.unitCost = 4000;
    item.location = QStringLiteral("Kitchen Store");
    QVERIFY(db.saveInventoryItem(item));
    // The unusual value is written straight into the table after a normal save, so the form's
    // rules do not get to adjust it first. A column name cannot be bound as a parameter, so it is
    // put into the text; it comes from the rows above.
    test::execOrFail(QStringLiteral("UPDATE inventory_items SET %1 = ?").arg(column), {stored});
    // The supplier is missing from this list on purpose: it is the one field the test changes, and
    // all the others must be equal before and after. The loop in row reads eight values, so that
    // number has to follow the list.
    const QString columns = QStringLiteral(
        "item_code, item_name, category, unit, quantity_in_stock, min_reorder_level, unit_cost, location");
    const auto row = [&columns] {
        QSqlQuery q(test::testConnection());
        q.exec(QStringLiteral("SELECT %1 FROM inventory_items").arg(columns));
        QStringList values;
        if (q.next()) {
            for (int i = 0; i < 8; ++i)
                values << q.value(i).toString();
        }
        return values;
    };
    const QStringList before = row();
    const InventoryItemRecord shown = db.inventoryItems().value(0);

    test::PromptScript script;
    // The function runs when the form opens and plays the user. saveStoreItem is still waiting at
    // that moment and goes on once the form is closed.
    script.act([&](const PromptRequest &r) {
        r.dialog->findChild<QLineEdit *>("supplierEdit")->setText(QStringLiteral("Unga Grain Millers"));
        r.dialog->accept();
    });
    QVERIFY(FinanceActions::saveStoreItem(nullptr, &shown, true));
    QCOMPARE(row(), before);
    QCOMPARE(db.inventoryItems().value(0).supplier, QStringLiteral("Unga Grain Millers"));
}

void TestFinanceDialogs::storeItemEditKeepsWhatChangedWhileOpen()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, userChanges);
    QFETCH(QString, refusal);
    QFETCH(qint64, stock);
    QFETCH(double, cost);
    QFETCH(QString, name);
    DatabaseManager &db = DatabaseManager::instance();
    InventoryItemRecord item;
    item.itemName = QStringLiteral("Dry Maize");
    item.unit = QStringLiteral("Bags");
    item.quantityInStock = 100;
    item.unitCost = 4000;
    QVERIFY(db.saveInventoryItem(item));
    // This is the item as the page would hold it, read before anything else happens. saveStoreItem
    // is given this copy, as it would be from a selected row.
    const InventoryItemRecord shown = db.inventoryItems().value(0);

    test::PromptScript script;
    bool keptOpen = false;
    bool keptName = false;
    // The function keeps references to this test's locals. That is sound here because it runs
    // inside the saveStoreItem call further down, while they all still exist.
    script.act([&](const PromptRequest &r) {
        // The other writer acts while the form is open.
        QString error;
        if (meanwhile == QLatin1String("issue") || meanwhile == QLatin1String("restock")) {
            InventoryTxRecord tx;
            tx.itemId = shown.id;
            tx.txType = meanwhile == QLatin1String("issue") ? QStringLiteral("OUT_ISSUED")
                                                            : QStringLiteral("IN_RESTOCK");
            tx.quantity = meanwhile == QLatin1String("issue") ? 30 : 25;
            tx.recipientName = QStringLiteral("Head Cook");
            tx.txDate = Clock::todayIso();
            QVERIFY2(db.recordStockMovement(tx, &error), qPrintable(error));
        } else if (meanwhile == QLatin1String("rename")) {
            // The item is read again before it is renamed, so the other writer changes the name
            // alone and does not put back older values of the rest.
            InventoryItemRecord renamed = db.inventoryItemById(shown.id);
            renamed.itemName = QStringLiteral("Dry Maize (90kg)");
            QVERIFY2(db.saveInventoryItem(renamed, &error), qPrintable(error));
        }
        if (userChanges == QLatin1String("cost"))
            r.dialog->findChild<QDoubleSpinBox *>("costSpin")->setValue(4500);
        else if (userChanges == QLatin1String("stock"))
            r.dialog->findChild<QSpinBox *>("quantitySpin")->setValue(90);
        else if (userChanges == QLatin1String("stock to 70"))
            r.dialog->findChild<QSpinBox *>("quantitySpin")->setValue(70);
        else if (userChanges == QLatin1String("name"))
            r.dialog->findChild<QLineEdit *>("nameEdit")->setText(QStringLiteral("Maize"));
        const QString typed = r.dialog->findChild<QLineEdit *>("nameEdit")->text();
        // accept tries to save at once. After a refusal it returns with the form still open, so
        // the two flags set next show whether the form stayed and whether its text survived.
        r.dialog->accept();
        // A refusal is said over the form, which keeps what was typed.
        keptOpen = r.dialog->result() != QDialog::Accepted;
        keptName = r.dialog->findChild<QLineEdit *>("nameEdit")->text() == typed;
    });
    if (!refusal.isEmpty())
        script.accept();
    // The return value tells whether anything was saved: false in exactly the rows that expect a
    // refusal text.
    QCOMPARE(FinanceActions::saveStoreItem(nullptr, &shown, true), refusal.isEmpty());
    QCOMPARE(keptOpen, !refusal.isEmpty());
    QVERIFY(keptName);
    if (!refusal.isEmpty()) {
        QCOMPARE(script.last().title, QStringLiteral("Save Stock Item"));
        QCOMPARE(script.last().text, refusal);
    }
    QCOMPARE(script.unexpected(), 0);
    const InventoryItemRecord stored = db.inventoryItemById(shown.id);
    QCOMPARE(stored.quantityInStock, stock);
    QCOMPARE(stored.unitCost, cost);
    QCOMPARE(stored.itemName, name);
    // The movement register and the count agree whatever the form did.
    qint64 moved = 0;
    // The register is added up by type: a restock counts up and an issue counts down. After the
    // issue this gives -30, so 100 - 30 has to be the stored 70.
    for (const InventoryTxRecord &tx : db.inventoryMovements(shown.id))
        moved += tx.txType == QLatin1String("IN_RESTOCK") ? tx.quantity : -tx.quantity;
    // One row is left out: the user sets the stock to 90 with nothing else going on. There the
    // count comes from the form and not from the movements, so 100 plus the register does not
    // apply.
    if (userChanges != QLatin1String("stock") || !refusal.isEmpty())
        QCOMPARE(stored.quantityInStock, 100 + moved);
}

void TestFinanceDialogs::storeItemEditOpensOnTheItemAsStoredNow_data()
{
    QTest::addColumn<QString>("before"); // what another desk did after the page read the item
    QTest::addColumn<QString>("name");   // the stored name after the save; empty: no form
    QTest::newRow("renamed") << "UPDATE inventory_items SET item_name = 'Dry Maize (90kg)'"
                             << "Dry Maize (90kg)";
    QTest::newRow("deleted") << "DELETE FROM inventory_items" << QString();
}

// The form opened on the page's copy of the item: a name another desk stored
// before the form opened was "changed while this form was open", and a
// supplier-only edit was refused.
void TestFinanceDialogs::storeItemEditOpensOnTheItemAsStoredNow()
{
    QFETCH(QString, before);
    QFETCH(QString, name);
    DatabaseManager &db = DatabaseManager::instance();
    InventoryItemRecord item;
    item.itemName = QStringLiteral("Dry Maize");
    item.unit = QStringLiteral("Bags");
    item.quantityInStock = 100;
    QVERIFY(db.saveInventoryItem(item));
    const InventoryItemRecord shown = db.inventoryItems().value(0);
    // The other desk acts between the page's reading of the item and the opening of the form,
    // unlike in the tests above, where it acts while the form is open.
    test::execOrFail(before);
    test::PromptScript script;
    QString opened;
    script.act([&](const PromptRequest &r) {
        opened = r.dialog->findChild<QLineEdit *>("nameEdit")->text();
        r.dialog->findChild<QLineEdit *>("supplierEdit")->setText(QStringLiteral("Unga Grain Millers"));
        r.dialog->accept();
    });
    if (name.isEmpty()) {
        script.accept();
        QVERIFY(!FinanceActions::saveStoreItem(nullptr, &shown, true));
        // One prompt in all, the message: a deleted item gets no form, so the user is not left
        // filling in one that cannot be saved.
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.last().text,
            QStringLiteral("Dry Maize was removed by another desk: there is nothing to edit."));
        return;
    }
    QVERIFY2(FinanceActions::saveStoreItem(nullptr, &shown, true), qPrintable(script.last().text));
    // The form showed the new name from the start. This is why the save goes through: compared
    // with the page's older copy, the name would have looked changed.
    QCOMPARE(opened, name);
    const InventoryItemRecord stored = db.inventoryItemById(shown.id);
    QCOMPARE(stored.itemName, name);
    QCOMPARE(stored.supplier, QStringLiteral("Unga Grain Millers"));
}

void TestFinanceDialogs::storeItemRefusedStaysOpenAndSavesAgain_data()
{
    QTest::addColumn<QString>("then"); // after the first refusal: "save", "cancel", "renamed again"
    QTest::addColumn<QStringList>("refusedNaming"); // the stored name each refusal names
    QTest::addColumn<QString>("stored");
    QTest::newRow("refused, then saved again") << "save" << QStringList{"Dry Maize (90kg)"} << "Maize";
    QTest::newRow("refused, then cancelled")
        << "cancel" << QStringList{"Dry Maize (90kg)"} << "Dry Maize (90kg)";
    // Agreeing to overwrite one value does not cover the next. The name changes again after the
    // first refusal, so the second save is refused too, and the third goes through.
    QTest::newRow("refused, renamed again meanwhile, refused again, then saved")
        << "renamed again" << QStringList{"Dry Maize (90kg)", "Dry Maize (80kg)"} << "Maize";
}

// The form stays open after a refusal with what was typed; the refusal names
// what stands and what was typed, and Save again writes it knowingly.
void TestFinanceDialogs::storeItemRefusedStaysOpenAndSavesAgain()
{
    QFETCH(QString, then);
    QFETCH(QStringList, refusedNaming);
    QFETCH(QString, stored);
    DatabaseManager &db = DatabaseManager::instance();
    InventoryItemRecord item;
    item.itemName = QStringLiteral("Dry Maize");
    item.unit = QStringLiteral("Bags");
    item.quantityInStock = 100;
    item.unitCost = 4000;
    QVERIFY(db.saveInventoryItem(item));
    const InventoryItemRecord shown = db.inventoryItems().value(0);
    // Plays the other desk. It reads the item anew each time, so the cost and the stock are stored
    // back as they stand and only the name is in dispute.
    const auto rename = [&](const QString &name) {
        InventoryItemRecord renamed = db.inventoryItemById(shown.id);
        renamed.itemName = name;
        QString error;
        QVERIFY2(db.saveInventoryItem(renamed, &error), qPrintable(error));
    };

    test::PromptScript script;
    QStringList typedAfterRefusal;
    script.act([&](const PromptRequest &r) {
        QLineEdit *name = r.dialog->findChild<QLineEdit *>("nameEdit");
        rename(QStringLiteral("Dry Maize (90kg)"));
        name->setText(QStringLiteral("Maize"));
        r.dialog->findChild<QDoubleSpinBox *>("costSpin")->setValue(4500);
        // The first save is refused, because the name was changed to "Dry Maize (90kg)" while the
        // user typed "Maize". The name is noted right after, to show that the refusal left it in
        // the box.
        r.dialog->accept();
        typedAfterRefusal << name->text();
        if (then == QLatin1String("cancel")) {
            r.dialog->reject();
            return;
        }
        if (then == QLatin1String("renamed again")) {
            rename(QStringLiteral("Dry Maize (80kg)"));
            // A second save with a new name underneath is refused again. The accept after this
            // block is then the third press; in the plain "save" case it is the second.
            r.dialog->accept();
            typedAfterRefusal << name->text();
        }
        r.dialog->accept();
    });
    // One acceptance is queued for each refusal message that is expected, before the form opens.
    // With one too few, a message would go unanswered and unexpected() would report it.
    for (qsizetype i = 0; i < refusedNaming.size(); ++i)
        script.accept();
    QCOMPARE(FinanceActions::saveStoreItem(nullptr, &shown, true), then != QLatin1String("cancel"));
    QCOMPARE(script.unexpected(), 0);
    QCOMPARE(typedAfterRefusal, QStringList(refusedNaming.size(), QStringLiteral("Maize")));
    QStringList said;
    for (const PromptRequest &request : script.requests()) {
        // The list of requests holds the form as well as the messages, so the refusals are picked
        // out by their title.
        if (request.title == QLatin1String("Save Stock Item"))
            said << request.text;
    }
    // The record is named as the form last learned it.
    QStringList expected;
    // The first refusal speaks of "Dry Maize" changing to "Dry Maize (90kg)", the second of "Dry
    // Maize (90kg)" changing to "Dry Maize (80kg)". The loop builds this chain by carrying each
    // new name into the next sentence.
    QString known = QStringLiteral("Dry Maize");
    for (const QString &now : std::as_const(refusedNaming)) {
        expected << QStringLiteral(
            "The name of %1 changed to \u201c%2\u201d while this form was open; "
            "you entered \u201cMaize\u201d. Nothing was saved. The form keeps what you "
            "entered: save again to store it over what stands now, or cancel to keep "
            "what stands.")
                        .arg(known, now);
        known = now;
    }
    QCOMPARE(said, expected);
    const InventoryItemRecord after = db.inventoryItemById(shown.id);
    QCOMPARE(after.itemName, stored);
    // The cost was typed together with the name and has no conflict of its own. It is still held
    // back until the save goes through, so cancelling leaves 4,000: a refused save writes no part
    // of the form.
    QCOMPARE(after.unitCost, then == QLatin1String("cancel") ? 4000.0 : 4500.0);
}

void TestFinanceDialogs::stockMovementDialogBuildsTheMovement()
{
    InventoryItemRecord item;
    item.id = 3;
    item.itemCode = "STK-0003";
    // The angle brackets look like a tag. They have to appear in the heading as typed, which the
    // check for plain text below makes certain.
    item.itemName = "Rice <50kg>";
    item.unit = "Bags";
    item.quantityInStock = 12;
    StockMovementDialog issue(item, QStringLiteral("DAMAGE_WRITE_OFF"));
    QCOMPARE(issue.windowTitle(), QStringLiteral("Record Damage / Write-Off"));
    QCOMPARE(issue.findChild<QLabel *>("headingLabel")->text(),
        QStringLiteral("Rice <50kg> (STK-0003) — Current Stock: 12 Bags"));
    QCOMPARE(issue.findChild<QLabel *>("headingLabel")->textFormat(), Qt::PlainText);
    // No recipient or department a user did not choose; the recipient is required.
    QCOMPARE(issue.findChild<QLineEdit *>("departmentEdit")->text(), QString());
    QCOMPARE(issue.findChild<QLineEdit *>("recipientEdit")->text(), QString());
    issue.findChild<QSpinBox *>("quantitySpin")->setValue(12);
    bool saved = false;
    // The lambda's return value is the assignment itself: it notes that the saver was called and
    // reports success in one step.
    issue.setSaver([&](const InventoryTxRecord &, QString *) { return saved = true; });
    // The form has to be shown, because isVisible below is used to tell that the refused accept
    // did not close it.
    issue.show();
    issue.accept();
    // The form checks its own fields before it calls the saver, so with no recipient the saver has
    // not run.
    QVERIFY(!saved);
    QVERIFY(issue.isVisible());
    QCOMPARE(
        issue.findChild<QLabel *>("problemLabel")->text(), QStringLiteral("Enter who receives the stock."));
    issue.findChild<QLineEdit *>("recipientEdit")->setText(QStringLiteral(" Head Cook "));
    // The recipient comes out trimmed, and the movement keeps the item's id and the type the
    // dialog was opened with. The type is fixed by the caller, not chosen in the form.
    const InventoryTxRecord tx = issue.record();
    QCOMPARE(tx.itemId, 3);
    QCOMPARE(tx.txType, QStringLiteral("DAMAGE_WRITE_OFF"));
    QCOMPARE(tx.quantity, 12);
    QCOMPARE(tx.recipientName, QStringLiteral("Head Cook"));
    QCOMPARE(tx.recipientRole, QString());
    QCOMPARE(tx.txDate, Clock::today().toString(Qt::ISODate));
    issue.accept();
    QVERIFY(saved);

    StockMovementDialog restock(item, QStringLiteral("IN_RESTOCK"));
    QCOMPARE(restock.windowTitle(), QStringLiteral("Restock (Goods Received)"));
    QCOMPARE(restock.findChild<QLineEdit *>("departmentEdit")->text(), QString());
}

void TestFinanceDialogs::expenseVoucherDialogBuildsTheVoucher()
{
    ExpenseVoucherDialog dialog(QStringLiteral("PV-2026-0001"));
    // Votehead, channel and amount start empty: Enter alone stores nothing.
    QCOMPARE(dialog.findChild<QComboBox *>("categoryCombo")->currentIndex(), -1);
    QCOMPARE(dialog.findChild<QComboBox *>("channelCombo")->currentIndex(), -1);
    QCOMPARE(dialog.findChild<QLineEdit *>("amountEdit")->text(), QString());
    // Votehead 0 and channel 1 come back as "Food & Dining" and "Bank EFT / Cheque". These places
    // in the lists are used by the other voucher tests too, so reordering a list means changing
    // the numbers there.
    fillVoucherForm(&dialog, 0, QStringLiteral("  Kenya Power "), 1, QStringLiteral(" CHQ 0042 "),
        QStringLiteral("5000.50"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // A name of blanks counts as no approver, and "Principal" is filled in. A real name, as in the
    // last check, is used as given.
    SchoolExpenseRecord voucher = dialog.record(QStringLiteral("  "));
    QCOMPARE(voucher.voucherNo, QStringLiteral("PV-2026-0001"));
    QCOMPARE(voucher.payee, QStringLiteral("Kenya Power"));
    QCOMPARE(voucher.category, QStringLiteral("Food & Dining"));
    QCOMPARE(voucher.paymentMode, QStringLiteral("Bank EFT / Cheque"));
    QCOMPARE(voucher.refCode, QStringLiteral("CHQ 0042"));
    QCOMPARE(voucher.amount, 5000.5);
    QCOMPARE(voucher.status, QStringLiteral("Approved"));
    QCOMPARE(voucher.approvedBy, QStringLiteral("Principal"));
    QCOMPARE(voucher.expenseDate, Clock::today().toString("yyyy-MM-dd"));
    QCOMPARE(dialog.record(QStringLiteral("Jane Bursar")).approvedBy, QStringLiteral("Jane Bursar"));
}

void TestFinanceDialogs::expenseVoucherDialogRefusesWhatIsMissing_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("payee");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("problem");
    // Each row leaves one thing wrong and the rest in order, so the message can come from that
    // field alone. Channel 2 is petty cash, which allows the empty reference in the rows that are
    // about something else.
    QTest::newRow("no votehead") << -1 << "Kenya Power" << 2 << ""
                                 << "100"
                                 << "Choose the votehead / category.";
    QTest::newRow("no payee") << 0 << "  " << 2 << ""
                              << "100"
                              << "Enter the payee or supplier.";
    QTest::newRow("no channel") << 0 << "Kenya Power" << -1 << ""
                                << "100"
                                << "Choose the payment channel.";
    // The reference is a single blank, which counts as missing. The message names the channel
    // chosen, so it differs from the one in the bank row.
    QTest::newRow("m-pesa without reference")
        << 0 << "Kenya Power" << 0 << " "
        << "100"
        << "Enter the M-Pesa B2C / Paybill reference: only petty cash is paid without one.";
    QTest::newRow("bank without reference")
        << 0 << "Kenya Power" << 1 << ""
        << "100"
        << "Enter the Bank EFT / Cheque reference: only petty cash is paid without one.";
    QTest::newRow("no amount") << 0 << "Kenya Power" << 2 << ""
                               << ""
                               << "Enter the amount paid out.";
    // A typed 0 gets the same message as an empty box: neither is an amount paid out. The range is
    // named just for a figure beyond it.
    QTest::newRow("zero amount") << 0 << "Kenya Power" << 2 << ""
                                 << "0"
                                 << "Enter the amount paid out.";
    // One cent above the highest amount allowed, so the test holds the bound itself and not merely
    // some large number.
    QTest::newRow("beyond the range") << 0 << "Kenya Power" << 2 << ""
                                      << "50000000.01"
                                      << "The amount must be between 1.00 and 50,000,000.00.";
}

// The voucher form stays open with the field's own message until it is complete.
void TestFinanceDialogs::expenseVoucherDialogRefusesWhatIsMissing()
{
    QFETCH(int, category);
    QFETCH(QString, payee);
    QFETCH(int, channel);
    QFETCH(QString, reference);
    QFETCH(QString, amount);
    QFETCH(QString, problem);
    ExpenseVoucherDialog dialog(QStringLiteral("PV-2026-0001"));
    fillVoucherForm(&dialog, category, payee, channel, reference, amount);
    dialog.accept();
    // Rejected is also what result() gives for a dialog that has not been closed, so this shows
    // that accept did not go through. The problem label says which field stopped it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.findChild<QLabel *>("problemLabel")->text(), problem);
    // Petty cash needs no reference.
    fillVoucherForm(&dialog, 0, QStringLiteral("Kenya Power"), 2, QString(), QStringLiteral("100"));
    // The same dialog is completed and accepted, so an earlier refusal leaves nothing behind that
    // blocks it.
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestFinanceDialogs::voucherNumberTakenMeanwhile_data()
{
    QTest::addColumn<bool>("typed"); // the number typed rather than left as proposed
    // Left as proposed, the number is taken at save: the next free one.
    QTest::newRow("proposed number left") << false;
    // Typed, it is the user's: refused naming the voucher that holds it,
    // with the payee, amount and reference kept in the form.
    QTest::newRow("number typed") << true;
}

// A phone recorded the proposed voucher number while the form was open:
// Save ended in "UNIQUE constraint failed" with everything typed lost.
void TestFinanceDialogs::voucherNumberTakenMeanwhile()
{
    QFETCH(bool, typed);
    DatabaseManager &db = DatabaseManager::instance();
    test::PromptScript script;
    // Read before the form opens, so it is the number the form will propose while nobody else has
    // recorded a voucher.
    const QString proposed = db.nextVoucherNumber();
    QString refusal;
    QString kept;
    script.act([&](const PromptRequest &r) {
        QCOMPARE(r.dialog->findChild<QLineEdit *>("voucherEdit")->text(), proposed);
        fillVoucherForm(r.dialog, 0, QStringLiteral("Unga Grain Millers"), 0, QStringLiteral("EFT-77"),
            QStringLiteral("48500"));
        if (typed)
            r.dialog->findChild<QLineEdit *>("voucherEdit")->setText(proposed + QStringLiteral("-B"));
        // A phone records the proposed number, and the typed one, meanwhile.
        SchoolExpenseRecord phone;
        phone.payee = QStringLiteral("Kenya Power");
        phone.amount = 1200;
        // Both the proposed number and the same one with "-B" are taken, so the save collides in
        // either row, whether the user left the number or typed their own.
        for (const QString &number : {proposed, QString(proposed + QStringLiteral("-B"))}) {
            phone.voucherNo = number;
            QVERIFY(db.recordExpense(phone));
        }
        r.dialog->accept();
        // With the proposed number left alone, accept has already saved under the next free one,
        // and there is no refusal to look at.
        if (!typed)
            return;
        QCOMPARE(r.dialog->result(), int(QDialog::Rejected));
        refusal = script.last().text;
        kept = r.dialog->findChild<QLineEdit *>("payeeEdit")->text() + QLatin1Char('|')
            + r.dialog->findChild<QLineEdit *>("referenceEdit")->text();
        // Cleared, the box takes the next free number.
        r.dialog->findChild<QLineEdit *>("voucherEdit")->clear();
        // An emptied number is no longer the user's own choice, so the save picks a free one, as
        // it does for an untouched proposal.
        r.dialog->accept();
    });
    // The typed row has one prompt more, the refusal. The answers must be queued in the order the
    // prompts come: first the refusal, then the preview.
    if (typed)
        script.accept();
    script.accept(); // the voucher's preview
    QVERIFY(FinanceActions::recordExpense(nullptr, {}));
    if (typed) {
        QVERIFY2(
            refusal.startsWith(QStringLiteral("The voucher number %1-B is already used by the voucher paid "
                                              "to Kenya Power")
                                   .arg(proposed)),
            qPrintable(refusal));
        QCOMPARE(kept, QStringLiteral("Unga Grain Millers|EFT-77"));
    }
    QStringList payees;
    for (const SchoolExpenseRecord &voucher : db.schoolExpenses()) {
        if (voucher.payee == QLatin1String("Unga Grain Millers")) {
            payees << voucher.voucherNo;
            QCOMPARE(voucher.amount, 48500.0);
        }
    }
    // Exactly one voucher for this payee: the refused attempt left none behind, and the second
    // press did not store it twice.
    QCOMPARE(payees.size(), 1);
    QVERIFY(payees.first() != proposed);
    QCOMPARE(script.last().kind, PromptKind::PrintPreview);
    // The preview carries the number that was really stored, which is not the one the form first
    // proposed.
    QVERIFY(script.last().title.endsWith(payees.first()));
}

void TestFinanceDialogs::expenseActionsRecordRefuseAndCancel()
{
    test::PromptScript script;
    int reloads = 0;
    const auto reload = [&reloads] { ++reloads; };
    // An empty payee: the form says so and stays open; cancelled, nothing is stored.
    script.act([](const PromptRequest &r) {
        fillVoucherForm(r.dialog, 0, QString(), 2, QString(), QStringLiteral("5000"));
        r.dialog->accept();
        QCOMPARE(r.dialog->findChild<QLabel *>("problemLabel")->text(),
            QStringLiteral("Enter the payee or supplier."));
        r.dialog->reject();
    });
    QVERIFY(!FinanceActions::recordExpense(nullptr, reload));
    // The form is the one prompt. Its refusal appears in the label inside it and not as a message
    // box, and cancelling asks nothing further.
    QCOMPARE(script.count(), 1);
    QVERIFY(DatabaseManager::instance().schoolExpenses().isEmpty());
    QCOMPARE(reloads, 0);

    // A payee and an emptied number: stored, reloaded, and the preview follows.
    script.act([](const PromptRequest &r) {
        fillVoucherForm(r.dialog, 0, QStringLiteral("Kenya Power"), 2, QString(), QStringLiteral("5000"));
        // The box is emptied, so the store has to give the number. The check on the preview's
        // title then compares with what was stored.
        r.dialog->findChild<QLineEdit *>("voucherEdit")->clear();
        r.dialog->accept();
    });
    script.accept();
    QVERIFY(FinanceActions::recordExpense(nullptr, reload));
    QCOMPARE(reloads, 1);
    QCOMPARE(script.last().kind, PromptKind::PrintPreview);
    QList<SchoolExpenseRecord> stored = DatabaseManager::instance().schoolExpenses();
    QCOMPARE(stored.size(), 1);
    QVERIFY(!stored.first().voucherNo.isEmpty());
    // The preview names the number the store gave.
    QCOMPARE(script.last().title,
        QStringLiteral("Print Preview \u2014 Payment Voucher %1").arg(stored.first().voucherNo));

    // Printing and cancelling without a selected row each show one message and do nothing else.
    script.accept().accept();
    FinanceActions::printVoucher(nullptr, nullptr);
    QCOMPARE(script.last().text, QStringLiteral("Select an expense voucher row first."));
    QVERIFY(!FinanceActions::cancelVoucher(nullptr, nullptr));
    QCOMPARE(script.last().text, QStringLiteral("Select an expense voucher row to cancel."));
    script.press(QMessageBox::No);
    QVERIFY(!FinanceActions::cancelVoucher(nullptr, &stored.first()));
    // After No the voucher still counts in full. After Yes it drops out of the total while its row
    // remains, as the list read again below shows.
    QCOMPARE(DatabaseManager::instance().totalExpenses(), 5000.0);
    script.press(QMessageBox::Yes);
    QVERIFY(FinanceActions::cancelVoucher(nullptr, &stored.first()));
    QCOMPARE(DatabaseManager::instance().totalExpenses(), 0.0);
    // Already cancelled: nothing is asked.
    stored = DatabaseManager::instance().schoolExpenses();
    const int asked = script.count();
    QVERIFY(!FinanceActions::cancelVoucher(nullptr, &stored.first()));
    QCOMPARE(script.count(), asked);
    QCOMPARE(script.unexpected(), 0);
}

void TestFinanceDialogs::cashbookExportActions()
{
    test::PromptScript script;
    script.cancel();
    FinanceActions::exportCashbookCsv(nullptr);
    // A cancelled file dialog ends the export without a message: it is the single prompt counted.
    QCOMPARE(script.count(), 1);

    script.choose(m_env->path("no/such/folder/cashbook.csv"));
    script.accept();
    FinanceActions::exportCashbookCsv(nullptr);
    QCOMPARE(script.last().title, QStringLiteral("Export Failed"));

    const QString path = m_env->path("cashbook.csv");
    script.choose(path);
    script.accept();
    FinanceActions::exportCashbookCsv(nullptr);
    QCOMPARE(script.last().title, QStringLiteral("Cashbook Exported"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The whole file is compared: with an empty ledger it holds the byte-order mark and the header
    // line and nothing more.
    QCOMPARE(file.readAll(),
        QByteArray("\xEF\xBB\xBF"
                   "Date,RefNo,Type,AccountCategory,Party,Channel,CashIn,CashOut,Status\n"));

    // The PDF: a path that cannot be written is said, nothing is opened.
    DatabaseManager::instance().setSetting("current_term", "Term 2");
    DatabaseManager::instance().setSetting("academic_year", "2026");
    script.choose(m_env->path("no/such/folder/cashbook.pdf"));
    script.accept();
    FinanceActions::exportCashbookPdf(nullptr);
    // The last request is the failure message, so the file dialog is the one before it. The
    // suggested file name is built from the two settings above, with the blank in "Term 2" turned
    // into an underscore.
    QCOMPARE(script.requests().at(script.count() - 2).directory,
        QStringLiteral("School_Cashbook_Term_2_2026.pdf"));
    QCOMPARE(script.last().title, QStringLiteral("Cashbook PDF"));
    QCOMPARE(script.unexpected(), 0);
}

void TestFinanceDialogs::storeActionsRefuseAndMoveStock()
{
    test::PromptScript script;
    script.accept().accept();
    // Without an item, the last argument decides: true means editing and needs a selected row,
    // while false, used further down, opens the form for a new item.
    QVERIFY(!FinanceActions::saveStoreItem(nullptr, nullptr, true));
    QCOMPARE(script.last().text, QStringLiteral("Select an inventory item row first."));
    QVERIFY(!FinanceActions::recordStockMovement(nullptr, nullptr, "OUT_ISSUED"));
    QCOMPARE(script.last().text, QStringLiteral("Select an item in the Store Stock table first."));

    // A blank name is refused by the store.
    script.act([](const PromptRequest &r) {
        r.dialog->findChild<QLineEdit *>("nameEdit")->setText("   ");
        r.dialog->accept();
    });
    script.accept();
    QVERIFY(!FinanceActions::saveStoreItem(nullptr, nullptr, false));
    QCOMPARE(script.last().title, QStringLiteral("Save Stock Item"));
    QCOMPARE(script.last().text, QStringLiteral("Item name is required."));
    // The refused item left nothing behind. The next item saved also gets the first code,
    // STK-0001, so the refusal used up no number.
    QVERIFY(DatabaseManager::instance().inventoryItems().isEmpty());

    script.act([](const PromptRequest &r) {
        r.dialog->findChild<QLineEdit *>("nameEdit")->setText("Dry Maize");
        r.dialog->findChild<QSpinBox *>("quantitySpin")->setValue(5);
        r.dialog->accept();
    });
    QVERIFY(FinanceActions::saveStoreItem(nullptr, nullptr, false));
    InventoryItemRecord item = DatabaseManager::instance().inventoryItems().value(0);
    QCOMPARE(item.itemCode, QStringLiteral("STK-0001"));
    QCOMPARE(item.quantityInStock, 5);

    // More than the stock: refused with the store's text; exactly the stock leaves 0.
    const auto issue = [](int quantity) {
        return [quantity](const PromptRequest &r) {
            r.dialog->findChild<QSpinBox *>("quantitySpin")->setValue(quantity);
            r.dialog->findChild<QLineEdit *>("recipientEdit")->setText("Head Cook");
            r.dialog->accept();
        };
    };
    // More than the stock: the form stays open with what was typed and says
    // why; nothing is written until a quantity the store has is saved.
    script.act([](const PromptRequest &r) {
        r.dialog->findChild<QSpinBox *>("quantitySpin")->setValue(6);
        r.dialog->findChild<QLineEdit *>("recipientEdit")->setText("Head Cook");
        r.dialog->accept();
        QCOMPARE(r.dialog->result(), int(QDialog::Rejected));
        auto *problem = r.dialog->findChild<QLabel *>("problemLabel");
        QVERIFY(!problem->isHidden());
        QCOMPARE(problem->text(), QStringLiteral("Insufficient stock for Dry Maize: only 5 Bags available."));
        QCOMPARE(r.dialog->findChild<QSpinBox *>("quantitySpin")->value(), 6);
        QCOMPARE(r.dialog->findChild<QLineEdit *>("recipientEdit")->text(), QStringLiteral("Head Cook"));
        QCOMPARE(DatabaseManager::instance().inventoryItems().value(0).quantityInStock, 5);
        r.dialog->reject();
    });
    QVERIFY(!FinanceActions::recordStockMovement(nullptr, &item, "OUT_ISSUED"));
    // Asked with 0, the movements are not limited to one item, as the issue found through it below
    // shows. The refused movement therefore left no trace for any item.
    QVERIFY(DatabaseManager::instance().inventoryMovements(0).isEmpty());
    script.act(issue(5));
    // The stock is 5 and 5 are issued, so the count comes to exactly 0. Issuing everything is
    // allowed; 6 was refused just before.
    QVERIFY(FinanceActions::recordStockMovement(nullptr, &item, "OUT_ISSUED"));
    QCOMPARE(DatabaseManager::instance().inventoryItems().value(0).quantityInStock, 0);
    QCOMPARE(DatabaseManager::instance().inventoryMovements(0).value(0).recipientName,
        QStringLiteral("Head Cook"));

    // The stock sheet: a folder that does not exist is said.
    script.choose(m_env->path("no/such/folder/store.pdf"));
    script.accept();
    FinanceActions::exportStorePdf(nullptr);
    QCOMPARE(script.last().title, QStringLiteral("Store PDF"));
    QCOMPARE(script.unexpected(), 0);
}

void TestFinanceDialogs::bursaryActionWithoutLearners()
{
    test::PromptScript script;
    script.accept();
    // An empty list ends in a message and false, before the split dialog is built.
    QVERIFY(!FinanceActions::allocateBursaries(nullptr, {}));
    QCOMPARE(script.last().title, QStringLiteral("No Students"));
    QCOMPARE(
        script.last().text, QStringLiteral("Enroll students before allocating bursaries or capitation."));
    QCOMPARE(script.unexpected(), 0);
}

void TestFinanceDialogs::expensesTabBannerSearchAndCancel()
{
    // The invoice of 9,000 is what the learner owes and no money received. The payment of 7,000
    // inserted next is what the banner counts as receipts.
    const int amani = learnerOwing("ADM-001", "Amani", 9000);
    test::execOrFail(
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES ('RCT-1', ?, "
        "'PAYMENT', 'Tuition', 'Cash', '', 7000, 'Term 1', '2026', '2026-01-12', 'Bursar')",
        {amani});
    FinanceExpensesTab tab;
    tab.refresh();
    auto *banner = tab.findChild<QLabel *>("cashbookPositionLabel");
    auto *table = tab.findChild<QTableView *>("expenseTable");
    QCOMPARE(table->model()->rowCount(), 0);
    QCOMPARE(table->currentIndex().row(), -1);
    QVERIFY(!tab.findChild<QLabel *>("expenseTableEmptyNote")->isHidden());
    QVERIFY(!tab.findChild<QPushButton *>("printVoucherButton")->isEnabled());
    QVERIFY(!tab.findChild<QPushButton *>("cancelVoucherButton")->isEnabled());
    const QString empty
        = QStringLiteral("Cashbook Position — Total Fee Receipts: KES 7,000.00   |   Total Approved "
                         "Expenses: KES 0.00   |   Net Balance: KES 7,000.00");
    // Summed on a thread of their own, the figures follow the vouchers.
    QTRY_COMPARE(banner->text(), empty);

    // Both vouchers have the same date, and the notes of one also hold "2026-03". The searches
    // below rely on that to tell a match in the notes from a match on the date.
    for (const auto &[payee, notes] :
        {std::pair{"Kenya Power", "March bill"}, std::pair{"Unga Millers", "2026-03 maize"}}) {
        SchoolExpenseRecord v;
        v.payee = payee;
        v.notes = notes;
        v.amount = 1000;
        v.category = "Utilities";
        v.paymentMode = "Petty Cash Voucher";
        v.expenseDate = "2026-03-01";
        v.status = "Approved";
        v.approvedBy = "Bursar";
        QString error;
        QVERIFY2(DatabaseManager::instance().recordExpense(v, &error), qPrintable(error));
    }
    tab.refresh();
    QCOMPARE(table->model()->rowCount(), 2);
    // The tab opened with no voucher: those that came since are chosen by
    // nobody (a one-click print would print one nobody chose).
    QVERIFY(!table->currentIndex().isValid());
    QVERIFY(!tab.findChild<QPushButton *>("printVoucherButton")->isEnabled());
    table->selectRow(0);
    QCOMPARE(table->currentIndex().row(), 0);
    QVERIFY(tab.findChild<QLabel *>("expenseTableEmptyNote")->isHidden());
    QVERIFY(tab.findChild<QPushButton *>("printVoucherButton")->isEnabled());
    // Case-blind over number, payee, reference and notes; not the date. Enter
    // applies a search at once.
    auto *search = tab.findChild<QLineEdit *>("expenseSearchEdit");
    const auto find = [search](const char *text) {
        search->setText(QString::fromLatin1(text));
        emit search->returnPressed();
    };
    find("KENYA");
    QCOMPARE(tab.vouchers().size(), 1);
    QCOMPARE(table->model()->rowCount(), 1);
    // The full date stands in the date column of both vouchers and in none of the searched texts,
    // so nothing is found.
    find("2026-03-01");
    QCOMPARE(tab.vouchers().size(), 0);
    QVERIFY(!tab.findChild<QPushButton *>("printVoucherButton")->isEnabled());
    // One voucher is found through its notes. If the date were searched, both would be listed.
    find("2026-03");
    QCOMPARE(tab.vouchers().size(), 1);
    QCOMPARE(tab.vouchers().value(0).payee, QStringLiteral("Unga Millers"));
    // The list is down to one voucher but the banner still counts both, 2,000: the cashbook
    // position does not follow the search.
    QTRY_VERIFY(banner->text().contains("Total Approved Expenses: KES 2,000.00"));

    find("");
    table->setCurrentIndex(table->model()->index(0, 0));
    test::PromptScript script;
    script.press(QMessageBox::Yes);
    tab.onCancelSelectedExpense();
    // Receipts of 7,000 less the one remaining voucher of 1,000 give 6,000. The figures are worked
    // out in the background, so the text is waited for.
    QTRY_VERIFY(banner->text().endsWith("Net Balance: KES 6,000.00"));
    // The cancelled voucher stays in the list with its new status in red; only the totals leave it
    // out.
    QCOMPARE(tab.vouchers().size(), 2);
    QCOMPARE(table->model()->index(0, 7).data().toString(), QStringLiteral("Cancelled"));
    QCOMPARE(table->model()->index(0, 7).data(Qt::ForegroundRole).value<QColor>(), QColor("#b91c1c"));
    // A cancelled voucher cannot be cancelled again.
    QCOMPARE(table->currentIndex().row(), 0);
    QVERIFY(!tab.findChild<QPushButton *>("cancelVoucherButton")->isEnabled());
    QCOMPARE(script.unexpected(), 0);
}

// The store lists a page of items and reads the next as the table scrolls
// to its end; its banner sums every item the search keeps, not the page. A
// search that keeps nothing and the box cleared again read the first page
// and the whole banner once more.
void TestFinanceDialogs::storeTabReadsAPageAndSumsEveryItem()
{
    // The expected texts below say 120 items, which is a page of 100 plus these 20. If the page
    // size changes, those texts have to change with it.
    const int total = FinanceStoreTab::itemPageSize + 20;
    // All the inserts share one transaction, which spares the database a commit for every row.
    QVERIFY(test::testConnection().transaction());
    for (int n = 1; n <= total; ++n) {
        test::execOrFail(QStringLiteral("INSERT INTO inventory_items (item_code, item_name, category, "
                                        "quantity_in_stock, min_reorder_level, unit_cost) VALUES (?, ?, "
                                        "'Stationery', ?, 5, 10)"),
            {QStringLiteral("STK-%1").arg(n, 4, 10, QLatin1Char('0')),
                QStringLiteral("Item %1").arg(n, 3, 10, QLatin1Char('0')), n <= 3 ? 5 : 50});
    }
    QVERIFY(test::testConnection().commit());
    FinanceStoreTab tab;
    tab.resize(1200, 700);
    tab.show();
    // The table has to be laid out on screen before its scroll bar has a range; otherwise the jump
    // to its end below would move nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.refresh();
    auto *items = tab.findChild<QTableWidget *>("storeItemsTable");
    auto *summary = tab.findChild<QLabel *>("storeSummaryLabel");
    const QString everyItem = QStringLiteral("Store Summary — Active SKUs: 120   |   Low-Stock Reorder "
                                             "Alerts: 3   |   Total Valuation: KES 58,650.00");
    QCOMPARE(items->rowCount(), FinanceStoreTab::itemPageSize);
    // All 120 items are in the figures while 100 are listed. Three items have 5 in stock, equal to
    // their reorder level, and are low. The valuation is 3 x 5 x 10 = 150 plus 117 x 50 x 10 =
    // 58,500, together 58,650.
    QCOMPARE(summary->text(), everyItem);
    items->verticalScrollBar()->setValue(items->verticalScrollBar()->maximum());
    // Reaching the end reads the remaining 20 at once, and the last row is the last item, so the
    // second page continues where the first stopped.
    QCOMPARE(items->rowCount(), total);
    QCOMPARE(items->item(total - 1, 1)->text(), QStringLiteral("Item 120"));
    QCOMPARE(tab.items().size(), total);

    auto *search = tab.findChild<QLineEdit *>("storeSearchEdit");
    search->setText("zzq");
    emit search->returnPressed();
    QCOMPARE(items->rowCount(), 0);
    QVERIFY(summary->text().contains("Active SKUs: 0"));
    search->clear();
    emit search->returnPressed();
    // At least a page: a reload reads again as far as the list was scrolled.
    QVERIFY(items->rowCount() >= FinanceStoreTab::itemPageSize);
    QCOMPARE(summary->text(), everyItem);
    // The banner follows the search: nine items, the three low among them.
    search->setText("item 00");
    emit search->returnPressed();
    // "item 00" fits Item 001 to Item 009, whatever the letter case; the numbers have three
    // digits, so Item 010 already falls outside.
    QCOMPARE(items->rowCount(), 9);
    QVERIFY(summary->text().contains("Active SKUs: 9   |   Low-Stock Reorder Alerts: 3"));
}

void TestFinanceDialogs::storeTabSummaryLowStockAndSelection()
{
    FinanceStoreTab tab;
    tab.refresh();
    auto *summary = tab.findChild<QLabel *>("storeSummaryLabel");
    QCOMPARE(summary->text(),
        QStringLiteral("Store Summary — Active SKUs: 0   |   Low-Stock Reorder Alerts: 0   |   "
                       "Total Valuation: KES 0.00"));
    // The banner's background depends on the low-stock count: this colour with none low, and the
    // other one checked below as soon as one is.
    QVERIFY(summary->styleSheet().contains("#ecfdf5"));

    // One item sits exactly at its reorder level of 10 and one just above it, so the pair shows on
    // which side the limit itself falls.
    for (const auto &[name, quantity] : {std::pair{"Beans", 10}, std::pair{"Rice", 11}}) {
        InventoryItemRecord item;
        item.itemName = name;
        item.category = "Food & Kitchen Rations";
        item.unit = "Bags";
        item.quantityInStock = quantity;
        item.minReorderLevel = 10;
        item.unitCost = 100;
        item.location = "Main School Store";
        QString error;
        QVERIFY2(DatabaseManager::instance().saveInventoryItem(item, &error), qPrintable(error));
    }
    tab.refresh();
    auto *items = tab.findChild<QTableWidget *>("storeItemsTable");
    QCOMPARE(items->rowCount(), 2);
    // At its reorder level: red and counted; one above: not.
    QCOMPARE(items->item(0, 1)->text(), QStringLiteral("Beans"));
    QCOMPARE(items->item(0, 3)->foreground().color(), QColor("#b91c1c"));
    QVERIFY(items->item(1, 3)->foreground().color() != QColor("#b91c1c"));
    QVERIFY(summary->text().contains("Low-Stock Reorder Alerts: 1"));
    // 10 x 100 + 11 x 100 = 2,100.
    QVERIFY(summary->text().endsWith("KES 2,100.00"));
    QVERIFY(summary->styleSheet().contains("#fef2f2"));
    items->setCurrentCell(1, 0);
    tab.refresh();
    // A refresh fills the table again, which would lose the current row unless the tab put it
    // back.
    QCOMPARE(items->currentRow(), 1);

    QVERIFY(tab.findChild<QPushButton *>("issueStockButton")->isEnabled());

    // Filtered to nothing (Enter applies the search at once): the row
    // actions are off, and called all the same they only inform.
    auto *search = tab.findChild<QLineEdit *>("storeSearchEdit");
    search->setText("no such item");
    emit search->returnPressed();
    QCOMPARE(items->rowCount(), 0);
    QVERIFY(summary->text().contains("Active SKUs: 0"));
    QVERIFY(!tab.findChild<QLabel *>("storeItemsTableEmptyNote")->isHidden());
    for (const char *name : {"editStockItemButton", "issueStockButton", "writeOffButton"})
        QVERIFY2(!tab.findChild<QPushButton *>(name)->isEnabled(), name);
    test::PromptScript script;
    // Each of the three calls below ends in one message, because no row is there to act on. An
    // opened form would leave the count or the titles wrong.
    script.accept().accept().accept();
    tab.onRecordStockMovement("OUT_ISSUED");
    tab.onRecordStockMovement("DAMAGE_WRITE_OFF");
    tab.onSaveInventoryItem(true);
    QCOMPARE(script.count(), 3);
    QCOMPARE(script.last().title, QStringLiteral("Edit Store Item"));
    QCOMPARE(script.unexpected(), 0);
    tab.setNarrow(true);
    // In a narrow window the two halves of the tab are stacked instead of standing side by side.
    QCOMPARE(tab.findChild<QSplitter *>("storeSplitter")->orientation(), Qt::Vertical);
}

QTEST_MAIN(TestFinanceDialogs)
void TestFinanceDialogs::expensesTabShowsEveryVoucherAndKeepsTheRow()
{
    // Enough vouchers for several pages, so the list cannot be complete after the first read.
    const int count = 450;
    // The inserts run inside one transaction, opened and closed by plain statements, so 450 rows
    // do not mean 450 commits.
    test::execOrFail("BEGIN");
    for (int i = 1; i <= count; ++i)
        test::execOrFail(
            "INSERT INTO school_expenses (voucher_no, expense_date, category, amount, payee, payment_mode, "
            "ref_code, approved_by, notes, status) VALUES (?, '2026-03-01', 'Utilities', 100, ?, 'Cash', "
            "'', 'Bursar', '', 'Approved')",
            {QStringLiteral("PV-%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Supplier %1").arg(i)});
    test::execOrFail("COMMIT");
    FinanceExpensesTab tab;
    tab.resize(900, 500);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    tab.refresh();
    auto *table = tab.findChild<QTableView *>("expenseTable");
    // A page of vouchers is read at a time; older ones follow as the table
    // scrolls to its end.
    QCOMPARE(table->model()->rowCount(), FinanceExpensesTab::voucherPageSize);
    QScrollBar *scroll = table->verticalScrollBar();
    // Each pass jumps to the end of what is loaded, which asks for the next page. The bound of
    // five passes ends the loop if no more rows arrive, and the count check after it then fails
    // instead of the test hanging.
    for (int page = 0; page < 5 && table->model()->rowCount() < count; ++page) {
        // Pending events are handled first, so that the scroll bar's range includes the rows just
        // added; its maximum would otherwise be the old one.
        QCoreApplication::processEvents();
        scroll->setValue(scroll->maximum());
    }
    QCOMPARE(tab.vouchers().size(), count);
    QCOMPARE(table->model()->rowCount(), count);
    // Each row is its voucher; dates are shown in the one display form.
    for (int row : {0, 200, count - 1})
        QCOMPARE(table->model()->index(row, 0).data().toString(), tab.vouchers().at(row).voucherNo);
    // The row stores 2026-03-01, and the table shows it as 01 Mar 2026.
    QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("01 Mar 2026"));
    // A cut cell shows its whole text as its tip.
    QCOMPARE(table->model()->index(0, 3).data(Qt::ToolTipRole), table->model()->index(0, 3).data());
    // A reload keeps the row the user was on, far down the list too.
    table->setCurrentIndex(table->model()->index(count - 2, 3));
    // Row 448 lies well beyond the first page. To keep it current, the reload has to read as many
    // rows as were loaded before and not just one page.
    tab.refresh();
    QCOMPARE(table->currentIndex().row(), count - 2);
    // The search asks the database and maps the selection to its voucher.
    auto *search = tab.findChild<QLineEdit *>("expenseSearchEdit");
    search->setText("PV-0300");
    emit search->returnPressed();
    QCOMPARE(table->model()->rowCount(), 1);
    // The voucher chosen is no longer listed: nothing is chosen in its
    // place, and the one found is printed once chosen.
    QVERIFY(table->selectionModel()->selectedRows().isEmpty());
    table->selectRow(0);
    test::PromptScript script;
    script.accept();
    // The list now has one row, which stood much further down before the search. The number in the
    // preview's title shows that the row is looked up in the filtered list and not by its old
    // place.
    tab.onPrintSelectedVoucher();
    QVERIFY(script.last().title.contains(QLatin1String("PV-0300")));
}

#include "tst_financedialogs.moc"
