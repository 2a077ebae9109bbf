// Every send to guardians, against a stand-in gateway on 127.0.0.1 that
// reads the first request whole and closes without an answer: the user is
// told that the message may have been delivered and offered to send exactly
// it again; declining sends nothing more, accepting sends it once more.
#include "app/pages/assessments/ResultSlipsDialog.h"
#include "app/pages/attendance/AttendancePage.h"
#include "app/pages/finance/FeeNoticesDialog.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace orvanta;
using namespace orvanta::test;

namespace {

constexpr char kOfferedPhone[] = "0722111222";
constexpr char kOtherPhone[] = "0722333444";

// A learner of Grade 7 (JSS) East whose guardian has `phone`, owing 1,500
// and with a mark of Term 1.
int guardianLearner(const QString &admissionNo, const QString &name, const QString &phone)
{
    StudentRecord learner;
    learner.admissionNo = admissionNo;
    learner.fullName = name;
    learner.gender = QStringLiteral("Female");
    learner.gradeLevel = QStringLiteral("Grade 7 (JSS)");
    learner.stream = QStringLiteral("East");
    learner.guardianName = QStringLiteral("Guardian of ") + name;
    learner.guardianPhone = phone;
    QString error;
    if (!DatabaseManager::instance().saveStudent(learner, &error))
        qWarning("%s", qPrintable(error));
    const int id
        = scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admissionNo}).toInt();
    execOrFail(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                              "payment_method, reference_code, amount, term, academic_year, tx_date, "
                              "recorded_by) VALUES (?, ?, 'INVOICE', 'Tuition', 'Invoice', '', 1500, "
                              "'Term 1', '2026', '2026-01-10', 'Bursar')"),
        {QString(QStringLiteral("INV-") + admissionNo), id});
    AssessmentRecord mark;
    mark.studentId = id;
    mark.subject = QStringLiteral("Mathematics");
    mark.score = phone == QLatin1String(kOfferedPhone) ? 80 : 60;
    mark.term = QStringLiteral("Term 1");
    mark.academicYear = QStringLiteral("2026");
    mark.examType = QStringLiteral("End-Term Exam");
    if (!DatabaseManager::instance().saveAssessment(mark, &error))
        qWarning("%s", qPrintable(error));
    return id;
}

// The texts each number received, in order.
QMap<QString, QStringList> textsByNumber(const QList<HttpPeer::Request> &requests)
{
    QMap<QString, QStringList> texts;
    for (const HttpPeer::Request &request : requests) {
        const QJsonObject body = request.json();
        texts[body.value(QStringLiteral("recipient")).toString()]
            << body.value(QStringLiteral("message")).toString();
    }
    return texts;
}

} // namespace

class TestSendAgainOffer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unansweredMessageIsOfferedAgain_data();
    void unansweredMessageIsOfferedAgain();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
    std::unique_ptr<PromptScript> m_prompts;
};

void TestSendAgainOffer::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
    // The offered guardian's first message (a batch's requests go side by
    // side).
    m_peer->setResponder(HttpPeer::dropFirstCarrying(kOfferedPhone));
    CommunicationGatewayManager &gateways = CommunicationGatewayManager::instance();
    gateways.resetForTests(peerGatewayOptions(*m_peer, 3000));
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("key-1");
    config.smsUsername = QStringLiteral("school");
    QVERIFY(gateways.setConfig(config));
    m_prompts = std::make_unique<PromptScript>();
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Deputy"), 3, QStringLiteral("deputy"));
}

void TestSendAgainOffer::cleanup()
{
    const int unexpected = m_prompts->unexpected();
    m_prompts.reset();
    CommunicationGatewayManager::instance().resetForTests();
    m_peer.reset();
    signInAs(QString(), QString(), 0, QString());
    m_env.reset();
    QCOMPARE(unexpected, 0);
}

void TestSendAgainOffer::unansweredMessageIsOfferedAgain_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("offerTitle");
    QTest::addColumn<QString>("offerWords");

    struct Caller
    {
        const char *name;
        const char *title;
        const char *words;
    };
    const Caller callers[] = {
        {"fee reminders", "Reminders Not Confirmed", "Send exactly those 1 again?"},
        {"result slips", "Result Slips Not Confirmed", "Send exactly those 1 again?"},
    };
    // A gate pass's and a sickbay visit's single SMS go out after the record,
    // off the window's thread, and no box asks about them later: their
    // unconfirmed outcome is written on the record and told in the status
    // line (the welfare and attendance page tests).
    for (const Caller &caller : callers) {
        for (const bool accept : {false, true}) {
            QTest::addRow("%s, %s", caller.name, accept ? "sent again" : "declined")
                << caller.name << accept << caller.title << caller.words;
        }
    }
}

void TestSendAgainOffer::unansweredMessageIsOfferedAgain()
{
    QFETCH(QString, caller);
    QFETCH(bool, accept);
    QFETCH(QString, offerTitle);
    QFETCH(QString, offerWords);

    guardianLearner(
        QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"), QString::fromLatin1(kOfferedPhone));
    const bool batch = caller == QLatin1String("fee reminders") || caller == QLatin1String("result slips");
    // A batch's second guardian is answered: only the first is offered.
    if (batch)
        guardianLearner(
            QStringLiteral("ADM-2"), QStringLiteral("Baraka Mutua"), QString::fromLatin1(kOtherPhone));

    const QMessageBox::StandardButton answer = accept ? QMessageBox::Yes : QMessageBox::No;
    // Each caller's own boxes around the offer, as a user answers them.
    if (caller == QLatin1String("fee reminders")) {
        m_prompts->accept().press(answer);
        if (accept)
            m_prompts->accept();
        FeeNoticesDialog dialog(nullptr, &CommunicationGatewayManager::instance());
        dialog.sendFeeReminders();
        QTRY_COMPARE_WITH_TIMEOUT(GatewaySend::running(), 0, 20000);
    } else if (caller == QLatin1String("result slips")) {
        m_prompts->accept().press(answer);
        if (accept)
            m_prompts->accept();
        ResultSlipsDialog dialog(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"));
        std::optional<ResultSlipDispatch> outcome;
        dialog.sendTicked(nullptr, [&outcome](const ResultSlipDispatch &told) { outcome = told; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 20000);
        QCOMPARE(outcome->sent, accept ? 2 : 1);
        QCOMPARE(outcome->mayHaveBeenDelivered, accept ? 0 : 1);
    }

    const PromptRequest *offer = nullptr;
    for (const PromptRequest &request : m_prompts->requests()) {
        if (request.title == offerTitle)
            offer = &request;
    }
    QVERIFY2(offer, qPrintable(caller));
    QCOMPARE(offer->kind, PromptKind::Question);
    QCOMPARE(offer->defaultButton, QMessageBox::No);
    QVERIFY2(offer->text.contains(offerWords), qPrintable(offer->text));
    QVERIFY2(offer->text.contains(QLatin1String("twice")), qPrintable(offer->text));

    // The offered guardian got the one message once, and once more only on
    // the user's word; the other guardian of a batch got it once.
    const QMap<QString, QStringList> texts = textsByNumber(m_peer->requests());
    const QStringList first = texts.value(QString::fromLatin1(kOfferedPhone));
    QCOMPARE(first.size(), accept ? 2 : 1);
    if (accept)
        QCOMPARE(first.at(1), first.at(0));
    QCOMPARE(texts.value(QString::fromLatin1(kOtherPhone)).size(), batch ? 1 : 0);
    QCOMPARE(m_prompts->pending(), 0);

    if (caller == QLatin1String("result slips")) {
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE notice_type = "
                                         "'EXAM_RESULT_SLIP' AND student_admission = 'ADM-1'"))
                     .toInt(),
            accept ? 1 : 0);
    }
}

QTEST_MAIN(TestSendAgainOffer)
#include "tst_sendagainoffer.moc"
