/*
 * Drives FeatureRequestDialog as a user would and checks what a submission leaves behind: the
 * prompt shown, the row in feature_requests, the entry in audit_logs and the request that reached
 * a local server. A typical test points the feature_request_url setting at a peer, builds the
 * dialog, fills it, scripts the answer to the coming prompt and clicks submit. The post runs
 * asynchronously, so the tests wait for GatewaySend::running() to fall to 0 before they look at
 * the results. The prompt must be scripted before the click, because cleanup() fails a test that
 * raised an unexpected one. Taken together the cases require that a request is stored before it is
 * sent, and that the stored status then tells how the post ended.
 */
#include "app/pages/settings/FeatureRequestDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/GatewaySend.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/MailPeer.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTextEdit>
#include <QUrl>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Serves both as the path put into the server setting and as the path the peers are expected to
// report, so the two sides cannot drift apart.
const QString kPath = QStringLiteral("/api/orvanta/request-feature");
// Expected when the request is known not to have been delivered: an error status such as 404 or
// 500, a refused port or a rejected certificate. %1 takes the trimmed title.
const QString kSaved
    = QStringLiteral("Your request '%1' has been saved on your computer. We could not reach the "
                     "online feedback server right now (check your internet connection).");
const QString kSent
    = QStringLiteral("Thank you! Your request '%1' has been sent directly to the Zelkora Code team.");
// The "0.4 s" is the wait limit written out, so this text only matches a dialog built with a limit
// of 400 ms, as outcomeOfThePost() does. Change one and the other must follow.
const QString kMayHaveArrived
    = QStringLiteral("Your request '%1' has been saved on your computer. It may have arrived at the online "
                     "feedback server (no answer within 0.4 s), so it was not sent again.");

// One row of feature_requests as text. The members stand in the order of the columns selected in
// storedRequests(), which fills them by position; moving a member without moving its column would
// swap values silently, since they are all strings.
struct StoredRequest
{
    QString title;
    QString category;
    QString priority;
    QString description;
    QString contactName;
    QString contactEmail;
    QString contactPhone;
    QString curriculum;
    QString status;
    QString createdAt;
};

// Reads the table directly instead of asking the dialog, oldest row first, so at(0) is the first
// request of the test. A query that fails, for instance because the table does not exist yet,
// gives an empty list, which lets the refusal tests expect a size of 0 on a fresh database.
QList<StoredRequest> storedRequests()
{
    QList<StoredRequest> rows;
    QSqlQuery q(testConnection());
    if (!q.exec(QStringLiteral(
            "SELECT title, category, priority, description, contact_name, contact_email, "
            "contact_phone, curriculum, status, created_at FROM feature_requests ORDER BY id")))
        return rows;
    while (q.next()) {
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
            q.value(3).toString(), q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
            q.value(7).toString(), q.value(8).toString(), q.value(9).toString()});
    }
    return rows;
}

// Returns the details of the audit entries for submitted requests, in the order they were written.
// Entries with another action, which other parts of the program may log, are filtered out and
// cannot disturb the comparisons.
QStringList auditedRequests()
{
    QStringList details;
    QSqlQuery q(testConnection());
    q.exec(QStringLiteral(
        "SELECT details FROM audit_logs WHERE action = 'FEATURE_REQUEST_SUBMITTED' ORDER BY id"));
    while (q.next())
        details << q.value(0).toString();
    return details;
}

// Sets just the two fields a request cannot do without. The rest keeps what the dialog filled in
// itself, so a test using only this helper submits the first category and the first priority.
void fill(FeatureRequestDialog &dialog, const QString &title, const QString &description)
{
    child<QLineEdit>(dialog, "titleEdit")->setText(title);
    child<QTextEdit>(dialog, "descriptionEdit")->setPlainText(description);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs init() before and cleanup()
// after each test function, and for each row where a function has a partner ending in _data. Every
// case therefore starts with its own database, clock, signed-in user and prompt script, and no
// case may count on what another one stored.
class TestFeatureRequestDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formShowsTheSchoolAndItsChoices();
    void incompleteRequestIsRefused_data();
    void incompleteRequestIsRefused();
    void cancelKeepsNothing();
    void theFormStaysWhileItsPostIsOnItsWay_data();
    void theFormStaysWhileItsPostIsOnItsWay();
    void postsTheStoredRequestAsCompactJson();
    void outcomeOfThePost_data();
    void outcomeOfThePost();
    void postsOverHttpsToATrustedServerOnly();
    void requestNotStoredIsNeitherSentNorAudited();
    void sameRequestTwiceIsStoredTwice();
    void serverAddressMustKeepContactsPrivate_data();
    void serverAddressMustKeepContactsPrivate();

private:
    // Held by pointer so that cleanup() decides when each is torn down; prompts is created after
    // env and released before it.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
};

void TestFeatureRequestDialog::init()
{
    // The time handed over here is what a stored request must carry: 10:05:09 comes back as the
    // end of created_at in both the row and the posted JSON.
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(10, 5, 9)));
    env->freshDatabase();
    prompts = std::make_unique<PromptScript>();
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku"), 7, QStringLiteral("grace"));
}

void TestFeatureRequestDialog::cleanup()
{
    // Read before the script is destroyed, but compared only at the end: QCOMPARE returns from the
    // function when it fails, and the environment has to be released in that case too.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    QCOMPARE(unexpected, 0);
}

void TestFeatureRequestDialog::formShowsTheSchoolAndItsChoices()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Signs in again over the user from init(), this time without a full name, to show the
    // fallback "Administrator" in the contact field.
    signInAs(QStringLiteral("Principal"), QString());
    {
        FeatureRequestDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Request New Feature & System Feedback"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.minimumSize(), QSize(420, 380));
        QCOMPARE(child<QLineEdit>(dialog, "schoolEdit")->text(), QStringLiteral("Your School (Main Campus)"));
        QVERIFY(child<QLineEdit>(dialog, "schoolEdit")->isReadOnly());
        QCOMPARE(child<QLineEdit>(dialog, "contactNameEdit")->text(), QStringLiteral("Administrator"));
        QCOMPARE(child<QLineEdit>(dialog, "contactEmailEdit")->text(), QString());
        QVERIFY(child<QLineEdit>(dialog, "curriculumEdit")->isReadOnly());
        // Only checked for having some text, because this test sets no curriculum of its own.
        QVERIFY(!child<QLineEdit>(dialog, "curriculumEdit")->text().isEmpty());
        // The order matters as much as the texts: other tests choose entries by index, for example
        // category 2 for the communication gateways and priority 1 for the upcoming term.
        QCOMPARE(comboTexts(child<QComboBox>(dialog, "categoryCombo")),
            QStringList({"Curriculum & Academic Assessments", "Finance, Fee Collection & Invoicing",
                "Communication Gateways (SMS, Email, WhatsApp)", "Biometrics, Hardware & Peripherals",
                "Reports, Transcripts & ID Cards", "Timetable & Teacher Duties",
                "Statutory Compliance / Government Integration", "General Feature Suggestion"}));
        QCOMPARE(comboTexts(child<QComboBox>(dialog, "priorityCombo")),
            QStringList({"Normal / Helpful Enhancement", "Important for Upcoming Term",
                "Critical / Urgent Operational Need"}));
        QCOMPARE(child<QComboBox>(dialog, "categoryCombo")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(dialog, "priorityCombo")->currentIndex(), 0);
    }
    // The angle brackets must come out as typed; a field or step that took the name for markup
    // would lose "<Junior>".
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview <Junior> Academy")));
    QVERIFY(db.setSetting(QStringLiteral("campus_name"), QStringLiteral("Ruiru")));
    QVERIFY(db.setSetting(QStringLiteral("school_email"), QStringLiteral("office@lakeview.ac.ke")));
    QVERIFY(db.setSetting(QStringLiteral("school_phone"), QStringLiteral("+254 712 345 678")));
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku"));
    // Built only after the settings and the new sign-in are in place, since the form takes its
    // initial values from them. The first dialog lived in its own block and is gone by now.
    FeatureRequestDialog dialog;
    QCOMPARE(
        child<QLineEdit>(dialog, "schoolEdit")->text(), QStringLiteral("Lakeview <Junior> Academy (Ruiru)"));
    QCOMPARE(child<QLineEdit>(dialog, "contactNameEdit")->text(), QStringLiteral("Grace Wanjiku"));
    QCOMPARE(child<QLineEdit>(dialog, "contactEmailEdit")->text(), QStringLiteral("office@lakeview.ac.ke"));
    QCOMPARE(child<QLineEdit>(dialog, "contactPhoneEdit")->text(), QStringLiteral("+254 712 345 678"));
}

// Both rows contain characters, but only white space in one field, so a plain check for an empty
// string would let them through. The second mixes blank, newline and tab, which a multi-line field
// can hold.
void TestFeatureRequestDialog::incompleteRequestIsRefused_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::newRow("title of blanks") << "   "
                                     << "Parents get an SMS when the bus leaves.";
    QTest::newRow("description of blanks") << "Bus tracking SMS"
                                           << " \n\t ";
}

void TestFeatureRequestDialog::incompleteRequestIsRefused()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    HttpPeer peer;
    // The peer stands in for the server so that a post sent by mistake would be counted here
    // instead of going to the default address.
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("feature_request_url"), peer.url(kPath)));
    FeatureRequestDialog dialog;
    fill(dialog, title, description);
    prompts->accept();
    click(dialog, "submitButton");
    QTRY_COMPARE(GatewaySend::running(), 0);
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Incomplete Request"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Please provide both a Feature Title and a Detailed Description before submitting."));
    // Rejected is also the result a QDialog has before it is closed, so this says that the form
    // was not accepted; the enabled button below shows the user can correct the entry and try
    // again.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(child<QPushButton>(dialog, "submitButton")->isEnabled());
    QCOMPARE(storedRequests().size(), 0);
    QCOMPARE(auditedRequests(), QStringList());
    QCOMPARE(peer.requests().size(), 0);
}

void TestFeatureRequestDialog::cancelKeepsNothing()
{
    HttpPeer peer;
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("feature_request_url"), peer.url(kPath)));
    FeatureRequestDialog dialog;
    fill(dialog, QStringLiteral("Bus tracking"), QStringLiteral("Tell parents."));
    click(dialog, "cancelButton");
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(storedRequests().size(), 0);
    QCOMPARE(auditedRequests(), QStringList());
    QCOMPARE(peer.requests().size(), 0);
}

// The post carries exactly what was stored, the school as it stands in the
// settings (not the form's "Your School"), compactly and in key order.
void TestFeatureRequestDialog::theFormStaysWhileItsPostIsOnItsWay_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("the close button") << "close";
}

// Cancel pressed while the request was being posted closed the form without
// a word, while the request (the contact's name, e-mail and phone) was
// stored, audited and sent all the same.
void TestFeatureRequestDialog::theFormStaysWhileItsPostIsOnItsWay()
{
    QFETCH(QString, how);
    HttpPeer peer;
    peer.setResponder([](const HttpPeer::Request &request) {
        HttpPeer::Reply reply = HttpPeer::defaultReply(request);
        // Holds the answer back for 1.5 s, which gives the test time to try to close the form
        // while the post is still under way.
        reply.delayMs = 1500;
        return reply;
    });
    QVERIFY(
        DatabaseManager::instance().setSetting(QStringLiteral("feature_request_url"), peer.url() + kPath));
    // The wait limit of 5000 ms is well above the 1500 ms delay, so the post ends as SENT and not
    // as unconfirmed.
    FeatureRequestDialog dialog(nullptr, 5000);
    fill(dialog, QStringLiteral("Bus tracking SMS"), QStringLiteral("Tell parents when the bus leaves."));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    click(dialog, "submitButton");
    // Waits until the server has the request. From here on the data has left the form, and closing
    // it could no longer stop anything.
    QTRY_COMPARE(peer.requests().size(), 1);
    QVERIFY(!child<QPushButton>(dialog, "cancelButton")->isEnabled());
    prompts->accept();
    if (how == QLatin1String("cancel")) {
        // The button is disabled by now and a click on it would do nothing, so reject() is called
        // directly to test the guard behind it.
        dialog.reject();
    } else if (how == QLatin1String("escape")) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
        QCloseEvent close;
        // Marks the event as coming from the window system, as it does when the user clicks the
        // button in the title bar; an event built in code is not spontaneous by default.
        QSpontaneKeyEvent::setSpontaneous(&close);
        QApplication::sendEvent(&dialog, &close);
    }
    QCOMPARE(prompts->last().title, QStringLiteral("Request Being Sent"));
    QVERIFY2(prompts->last().text.contains(QLatin1String("'Bus tracking SMS' is kept on your computer")),
        qPrintable(prompts->last().text));
    QVERIFY(dialog.isVisible());
    // The server's answer closes it, said as ever.
    prompts->accept();
    QTRY_COMPARE(GatewaySend::running(), 0);
    QTRY_COMPARE(prompts->last().title, QStringLiteral("Feedback Recorded"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(storedRequests().at(0).status, QStringLiteral("SENT"));
}

void TestFeatureRequestDialog::postsTheStoredRequestAsCompactJson()
{
    DatabaseManager &db = DatabaseManager::instance();
    HttpPeer peer;
    // Both start with values that the later checks refuse, so the test also fails if the responder
    // was never called.
    QString buttonWhileWaiting;
    bool enabledWhileWaiting = true;
    FeatureRequestDialog dialog;
    // The peer calls this when the request arrives, at which moment the dialog is still waiting
    // for its answer. That makes it the place to observe the button in its busy state.
    peer.setResponder([&](const HttpPeer::Request &) {
        auto *button = child<QPushButton>(dialog, "submitButton");
        buttonWhileWaiting = button->text();
        enabledWhileWaiting = button->isEnabled();
        HttpPeer::Reply reply;
        reply.status = 201;
        return reply;
    });
    // Set after the dialog was built and still honoured, so the address has to be looked up at
    // submission and not remembered from construction.
    QVERIFY(db.setSetting(QStringLiteral("feature_request_url"), peer.url(kPath)));
    // Blanks around the e-mail, title and description must be trimmed before storing and sending,
    // while the line break inside the description has to survive.
    child<QLineEdit>(dialog, "contactEmailEdit")->setText(QStringLiteral("  bursar@lakeview.ac.ke "));
    child<QLineEdit>(dialog, "contactPhoneEdit")->setText(QString());
    child<QComboBox>(dialog, "categoryCombo")->setCurrentIndex(2);
    child<QComboBox>(dialog, "priorityCombo")->setCurrentIndex(1);
    fill(dialog, QStringLiteral("  \"Bus\" tracking SMS  "),
        QStringLiteral("\n Parents get an SMS.\nAt 6 am. \n"));
    // Taken from the form before submitting, to compare with the row and the JSON without fixing
    // the program's choice of curriculum in this test.
    const QString curriculum = child<QLineEdit>(dialog, "curriculumEdit")->text();
    prompts->accept();
    click(dialog, "submitButton");
    QTRY_COMPARE(GatewaySend::running(), 0);

    QCOMPARE(buttonWhileWaiting, QStringLiteral("Submitting..."));
    QVERIFY(!enabledWhileWaiting);
    QCOMPARE(child<QPushButton>(dialog, "submitButton")->text(), QStringLiteral("Submit Feedback"));
    QVERIFY(child<QPushButton>(dialog, "submitButton")->isEnabled());
    QCOMPARE(prompts->last().title, QStringLiteral("Feedback Recorded"));
    QCOMPARE(prompts->last().text, kSent.arg(QStringLiteral("\"Bus\" tracking SMS")));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Kept in a named list because row refers into it; a reference taken from
    // storedRequests().at(0) would dangle once the temporary list is gone.
    const QList<StoredRequest> stored = storedRequests();
    QCOMPARE(stored.size(), 1);
    const StoredRequest &row = stored.at(0);
    QCOMPARE(row.title, QStringLiteral("\"Bus\" tracking SMS"));
    QCOMPARE(row.category, QStringLiteral("Communication Gateways (SMS, Email, WhatsApp)"));
    QCOMPARE(row.priority, QStringLiteral("Important for Upcoming Term"));
    QCOMPARE(row.description, QStringLiteral("Parents get an SMS.\nAt 6 am."));
    QCOMPARE(row.contactName, QStringLiteral("Grace Wanjiku"));
    QCOMPARE(row.contactEmail, QStringLiteral("bursar@lakeview.ac.ke"));
    // An empty text and a NULL column both pass, since QString compares null and empty as equal.
    QCOMPARE(row.contactPhone, QString());
    QCOMPARE(row.curriculum, curriculum);
    QCOMPARE(row.status, QStringLiteral("SENT"));
    QCOMPARE(row.createdAt, QStringLiteral("2026-03-14T10:05:09"));

    QCOMPARE(peer.requests().size(), 1);
    const HttpPeer::Request &sent = peer.requests().at(0);
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.path(), kPath);
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    // Compared byte for byte, so a new field, an extra space or another key order fails the test.
    // The twelve keys are alphabetical, the order in which QJsonObject keeps them. The curriculum
    // is inserted as it is, which works as long as its text needs no JSON escaping. The stored
    // status is not part of what is sent.
    const QByteArray expected = QStringLiteral(
        "{\"app_version\":\"1.0.0\",\"campus_name\":\"Main Campus\","
        "\"category\":\"Communication Gateways (SMS, Email, "
        "WhatsApp)\",\"contact_email\":\"bursar@lakeview.ac.ke\","
        "\"contact_name\":\"Grace Wanjiku\",\"contact_phone\":\"\",\"created_at\":\"2026-03-14T10:05:09\","
        "\"curriculum\":\"%1\",\"description\":\"Parents get an SMS.\\nAt 6 am.\","
        "\"priority\":\"Important for Upcoming Term\",\"school_name\":\"\","
        "\"title\":\"\\\"Bus\\\" tracking SMS\"}")
                                    .arg(curriculum)
                                    .toUtf8();
    QCOMPARE(sent.body, expected);
    QCOMPARE(auditedRequests(),
        QStringList{
            QStringLiteral("Feature requested: '\"Bus\" tracking SMS' (Communication Gateways (SMS, Email, "
                           "WhatsApp))")});
}

void TestFeatureRequestDialog::outcomeOfThePost_data()
{
    QTest::addColumn<QString>("server");  // {peer}: the HTTP peer; {closed}: a port nobody listens on
    QTest::addColumn<QString>("status");  // as the school's copy keeps it
    QTest::addColumn<QByteArray>("body"); // the server's body; null: the peer's own
    QTest::newRow("201 created") << "{peer}/status/201"
                                 << "SENT" << QByteArray();
    QTest::newRow("200 ok") << "{peer}" + kPath << "SENT" << QByteArray();
    // The server's declared form is its status: a 2xx is success, its body is never read.
    QTest::newRow("201 with an empty body") << "{peer}/status/201"
                                            << "SENT" << QByteArray("");
    QTest::newRow("200 with an empty body") << "{peer}/status/200"
                                            << "SENT" << QByteArray("");
    QTest::newRow("204 no content") << "{peer}/status/204"
                                    << "SENT" << QByteArray("");
    QTest::newRow("200 with a web page") << "{peer}/status/200"
                                         << "SENT" << QByteArray("<html><title>Thanks</title></html>");
    QTest::newRow("201 with words of failure") << "{peer}/status/201"
                                               << "SENT" << QByteArray("{\"status\":\"error\"}");
    QTest::newRow("404") << "{peer}/status/404"
                         << "NOT_SENT" << QByteArray();
    QTest::newRow("500") << "{peer}/status/500"
                         << "NOT_SENT" << QByteArray();
    // The request went out whole: it may have arrived, and is not sent again.
    QTest::newRow("no answer in time") << "{peer}/stall"
                                       << "UNCONFIRMED" << QByteArray();
    QTest::newRow("refused port") << "{closed}" + kPath << "NOT_SENT" << QByteArray();
}

// Whatever the server does, the school keeps its copy and the audit log
// records the request.
void TestFeatureRequestDialog::outcomeOfThePost()
{
    QFETCH(QString, server);
    QFETCH(QString, status);
    QFETCH(QByteArray, body);
    HttpPeer peer;
    // Tests for null and not for empty: QByteArray("") is empty but not null, so the rows with an
    // empty body do get this responder, while QByteArray() leaves the peer's own reply alone.
    if (!body.isNull()) {
        peer.setResponder([body](const HttpPeer::Request &request) {
            HttpPeer::Reply reply = HttpPeer::defaultReply(request);
            reply.body = body;
            return reply;
        });
    }
    quint16 closedPort = 0;
    {
        // Listening without naming a port lets the system pick a free one. The server closes at
        // the end of the block, which leaves a port number that refuses connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
    }
    // Each row holds at most one of the placeholders; replacing the one that is absent changes
    // nothing.
    server.replace(QStringLiteral("{peer}"), peer.url());
    server.replace(QStringLiteral("{closed}"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("feature_request_url"), server));

    // 400 ms keeps the row without an answer short and matches the "0.4 s" in kMayHaveArrived.
    FeatureRequestDialog dialog(nullptr, 400);
    fill(dialog, QStringLiteral("Bus tracking SMS"), QStringLiteral("Tell parents when the bus leaves."));
    prompts->accept();
    QElapsedTimer waited;
    waited.start();
    click(dialog, "submitButton");
    QTRY_COMPARE(GatewaySend::running(), 0);
    // A generous bound that still proves the dialog gave up by its own limit and did not wait for
    // the stalled server.
    QVERIFY(waited.elapsed() < 5000);
    QCOMPARE(prompts->last().title, QStringLiteral("Feedback Recorded"));
    // The parentheses choose the template first and arg() then fills in the title, whichever was
    // chosen. NOT_SENT is the remaining case and gets kSaved.
    QCOMPARE(prompts->last().text,
        (status == QLatin1String("SENT")                 ? kSent
                : status == QLatin1String("UNCONFIRMED") ? kMayHaveArrived
                                                         : kSaved)
            .arg(QStringLiteral("Bus tracking SMS")));
    // A failed post still closes the form as accepted, because the request is safely in the
    // school's database; only a failure to store it keeps the form open.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(storedRequests().size(), 1);
    QCOMPARE(storedRequests().at(0).status, status);
    QCOMPARE(auditedRequests(),
        QStringList{
            QStringLiteral("Feature requested: 'Bus tracking SMS' (Curriculum & Academic Assessments)")});
    // A reply still running when the wait ended is abandoned, not left open.
    QTRY_COMPARE(peer.openConnections(), 0);
}

void TestFeatureRequestDialog::postsOverHttpsToATrustedServerOnly()
{
    // Declared before the server, and so destroyed after it, because the server works with files
    // in this directory.
    QTemporaryDir certificates;
    MailPeer server(certificates.path(), QStringLiteral("school"), QStringLiteral("Kilimanjaro-5895"));
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    // Discards events recorded while the server started, so the counts below cover only what the
    // dialogs send.
    server.takeEvents(0);
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("feature_request_url"),
        QStringLiteral("https://127.0.0.1:%1%2").arg(server.ports().https).arg(kPath)));

    {
        // The third argument supplies the authority that signed the server's certificate; without
        // it the same address is refused, as the second dialog shows.
        FeatureRequestDialog dialog(nullptr, 5000, server.caCertificates());
        fill(dialog, QStringLiteral("Bus tracking SMS"), QStringLiteral("Tell parents."));
        prompts->accept();
        click(dialog, "submitButton");
        QTRY_COMPARE(GatewaySend::running(), 0);
        QCOMPARE(prompts->last().text, kSent.arg(QStringLiteral("Bus tracking SMS")));
        const QList<QJsonObject> events = server.takeEvents();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).value(QStringLiteral("listener")).toString(), QStringLiteral("https"));
        QCOMPARE(events.at(0).value(QStringLiteral("path")).toString(), kPath);
        // The server reports the body in Base64, so it is decoded before parsing. Its 12 members
        // are the same keys that postsTheStoredRequestAsCompactJson() spells out.
        const QJsonObject body = QJsonDocument::fromJson(
            QByteArray::fromBase64(events.at(0).value(QStringLiteral("body")).toString().toLatin1()))
                                     .object();
        QCOMPARE(body.value(QStringLiteral("title")).toString(), QStringLiteral("Bus tracking SMS"));
        QCOMPARE(body.size(), 12);
    }
    // A server whose certificate nobody vouches for never gets the request.
    FeatureRequestDialog dialog(nullptr, 5000);
    fill(dialog, QStringLiteral("Library barcodes"), QStringLiteral("Scan books."));
    prompts->accept();
    click(dialog, "submitButton");
    QTRY_COMPARE(GatewaySend::running(), 0);
    // The message is kSaved and not kMayHaveArrived: the TLS handshake fails before any of the
    // request is written, so it surely did not arrive.
    QCOMPARE(prompts->last().text, kSaved.arg(QStringLiteral("Library barcodes")));
    QCOMPARE(server.takeEvents().size(), 0);
    QCOMPARE(storedRequests().size(), 2);
}

void TestFeatureRequestDialog::requestNotStoredIsNeitherSentNorAudited()
{
    HttpPeer peer;
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("feature_request_url"), peer.url(kPath)));
    // Created by hand because the trigger needs a table to attach to; the columns include those
    // that storedRequests() reads.
    execOrFail(
        QStringLiteral("CREATE TABLE feature_requests (id INTEGER PRIMARY KEY, title TEXT, category TEXT, "
                       "priority TEXT, description TEXT, contact_name TEXT, contact_email TEXT, "
                       "contact_phone TEXT, curriculum TEXT, status TEXT, created_at TEXT)"));
    // Makes every insert fail with a known message. The dialog has to pass that message on to the
    // user, which is checked through the text of the prompt.
    execOrFail(QStringLiteral("CREATE TRIGGER feedback_frozen BEFORE INSERT ON feature_requests "
                              "BEGIN SELECT RAISE(ABORT, 'feedback is frozen'); END"));
    FeatureRequestDialog dialog;
    fill(dialog, QStringLiteral("Bus tracking SMS"), QStringLiteral("Tell parents."));
    prompts->accept();
    click(dialog, "submitButton");
    QTRY_COMPARE(GatewaySend::running(), 0);
    // Exactly one prompt: the error must not be followed by a message that the request was saved
    // or sent.
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Feedback Not Saved"));
    QVERIFY2(prompts->last().text.contains(QStringLiteral("feedback is frozen")),
        qPrintable(prompts->last().text));
    // The form stays as it was, with its title and an enabled button, so that nothing typed is
    // lost and the user can submit again.
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(child<QLineEdit>(dialog, "titleEdit")->text(), QStringLiteral("Bus tracking SMS"));
    QVERIFY(child<QPushButton>(dialog, "submitButton")->isEnabled());
    QCOMPARE(peer.requests().size(), 0);
    QCOMPARE(auditedRequests(), QStringList());
}

// There is no check for duplicates at any stage: two equal submissions give two rows, two posts
// and two audit entries.
void TestFeatureRequestDialog::sameRequestTwiceIsStoredTwice()
{
    HttpPeer peer;
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("feature_request_url"), peer.url(kPath)));
    for (int i = 0; i < 2; ++i) {
        FeatureRequestDialog dialog;
        fill(dialog, QStringLiteral("Bus tracking SMS"), QStringLiteral("Tell parents."));
        prompts->accept();
        click(dialog, "submitButton");
        QTRY_COMPARE(GatewaySend::running(), 0);
    }
    QCOMPARE(storedRequests().size(), 2);
    QCOMPARE(peer.requests().size(), 2);
    QCOMPARE(auditedRequests().size(), 2);
}

// Each refused row breaks one condition. Plain http is allowed only to the machine itself, so an
// address in the local network is refused like one on the internet. The loopback host has to match
// as a whole, or "localhost.example.org" would pass, and in any letter case, as "LocalHost" shows.
// Being local does not excuse another scheme, and https does not excuse a missing host.
void TestFeatureRequestDialog::serverAddressMustKeepContactsPrivate_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("publisher's default") << FeatureRequestDialog::defaultServerUrl() << true;
    QTest::newRow("https elsewhere") << "https://feedback.example.org/api/orvanta/request-feature" << true;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/api/orvanta/request-feature" << true;
    QTest::newRow("http to ::1") << "http://[::1]:8080/api/orvanta/request-feature" << true;
    QTest::newRow("http to localhost") << "http://LocalHost/api/orvanta/request-feature" << true;
    QTest::newRow("http elsewhere") << "http://feedback.example.org/api/orvanta/request-feature" << false;
    QTest::newRow("http to the local network") << "http://192.168.1.20/api/orvanta/request-feature" << false;
    QTest::newRow("localhost as a subdomain") << "http://localhost.example.org/" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1/request" << false;
    QTest::newRow("no host") << "https:///api/orvanta/request-feature" << false;
    QTest::newRow("empty") << "" << false;
}

void TestFeatureRequestDialog::serverAddressMustKeepContactsPrivate()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // mayPostTo() is static and judges the address alone, so no dialog or server is needed here.
    QCOMPARE(FeatureRequestDialog::mayPostTo(QUrl(url)), allowed);
}

// Supplies main() with a QApplication, which widgets require. The .moc include after it is needed
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestFeatureRequestDialog)
#include "tst_featurerequestdialog.moc"
