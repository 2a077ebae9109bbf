// Result slips: the text of a slip, who gets one (a teacher's own class,
// the fee lock as the signed-in user meets it), and the dispatch through
// SMS and WhatsApp providers of the test's own on 127.0.0.1 with the
// EXAM_RESULT_SLIP notice of each slip a provider accepted.
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/ResultSlips.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/OffThread.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Replaces whoever is signed in with an active account of the given role. init() calls it as the
// Principal, and the fee-lock test calls it again to change the role.
void signIn(const QString &role, const QString &userName = QStringLiteral("user"))
{
    UserAccount user;
    user.id = 7;
    user.username = userName;
    user.fullName = QStringLiteral("Test User");
    user.role = role;
    user.active = true;
    orvanta::test::signInAccount(user);
}

// Saves a learner of Grade 7 and returns the row id, read back by admission number, so that number
// must be unique within a test. A failed save is only warned about: QVERIFY2 returns without a
// value, which a function returning int cannot do.
int addLearner(const QString &admissionNo, const QString &name, const QString &stream, const QString &phone)
{
    StudentRecord s;
    s.admissionNo = admissionNo;
    s.fullName = name;
    s.gender = QStringLiteral("Female");
    s.gradeLevel = QStringLiteral("Grade 7");
    s.stream = stream;
    s.guardianPhone = phone;
    QString error;
    if (!DatabaseManager::instance().saveStudent(s, &error))
        qWarning("%s", qPrintable(error));
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admissionNo}).toInt();
}

// Records one score for Term 1 of 2026. The term and year must match those in grade7(), or build()
// is asked about a different set of marks. By default a failed QVERIFY2 leaves only this helper:
// the test is marked failed, but its caller runs on.
void mark(int learner, const QString &subject, double score)
{
    AssessmentRecord m;
    m.studentId = learner;
    m.subject = subject;
    m.score = score;
    m.term = QStringLiteral("Term 1");
    m.academicYear = QStringLiteral("2026");
    QString error;
    QVERIFY2(DatabaseManager::instance().saveAssessment(m, &error), qPrintable(error));
}

// Charges the learner. No payment is recorded by these tests, so the invoiced amount is the whole
// balance.
void invoice(int learner, double amount)
{
    FeeTransactionRecord tx;
    tx.studentId = learner;
    tx.txType = QStringLiteral("INVOICE");
    tx.amount = amount;
    tx.votehead = QStringLiteral("Tuition");
    tx.term = QStringLiteral("Term 1");
    tx.academicYear = QStringLiteral("2026");
    QVERIFY(DatabaseManager::instance().recordFeeTransaction(tx));
}

// Options for the whole of Grade 7: the stream is left unset, and a test that wants one stream
// sets it on the returned copy.
ResultSlipOptions grade7(bool skipLocked = true)
{
    ResultSlipOptions o;
    o.gradeLevel = QStringLiteral("Grade 7");
    o.term = QStringLiteral("Term 1");
    o.academicYear = QStringLiteral("2026");
    o.schoolName = QStringLiteral("Greenfield Academy");
    o.skipFeeLocked = skipLocked;
    return o;
}

// Returns a pointer into the caller's list, or null when no slip has that admission number. The
// list must outlive the pointer and stay unchanged, so never pass the temporary that build()
// returns.
const ResultSlipRow *slipOf(const QList<ResultSlipRow> &slips, const QString &admissionNo)
{
    for (const ResultSlipRow &slip : slips) {
        if (slip.admissionNo == admissionNo)
            return &slip;
    }
    return nullptr;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of its data, so
// every case starts with its own database and peer. The database and gateway managers are
// singletons that outlive a case, which is why both functions set their state again.
class TestResultSlips : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void messageText_data();
    void messageText();
    void slipsOfAClassRankedWithSixSubjects();
    void feeLockHoldsUnlessTheUserMaySeeResults_data();
    void feeLockHoldsUnlessTheUserMaySeeResults();
    void teacherSendsOnlyToTheOwnClass();
    void classTeacherWithoutLessonsGetsPositionsOutOfTheWholeSet_data();
    void classTeacherWithoutLessonsGetsPositionsOutOfTheWholeSet();
    void sentSlipsAreLoggedAndFailuresCounted_data();
    void sentSlipsAreLoggedAndFailuresCounted();
    void unconfiguredGatewayFailsEverySlipWithItsNote();
    void heldBackSlipIsNeverSent();

private:
    // Four learners of Grade 7: Amina (East, 8 subjects), Baraka (East, no
    // phone), Chebet (West, fee-locked by her balance) and Dan (East, no marks).
    void seedClass();

    // Declared before the peer, so that plain destruction takes the peer down first, the same
    // order as in cleanup().
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<HttpPeer> m_peer;
};

// Builds the surroundings in order of need: the database first, then the listening peer, then the
// gateway manager aimed at that peer, and last the signed-in Principal under whom the tests seed
// their data.
void TestResultSlips::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->isListening());
    // Aims the shared gateway manager at this case's peer, with a timeout of 3000 ms. No provider
    // is configured yet: a test that wants a slip accepted must call setConfig() itself.
    CommunicationGatewayManager::instance().resetForTests(peerGatewayOptions(*m_peer, 3000));
    signIn(QStringLiteral("Principal"));
}

void TestResultSlips::cleanup()
{
    DatabaseManager::instance().setCurrentUser(UserAccount());
    // Comes before the peer is destroyed, so the shared manager is not left with options made for
    // a peer that is gone.
    CommunicationGatewayManager::instance().resetForTests();
    m_peer.reset();
    m_env.reset();
}

// The scores fix the ranking the tests count on: Chebet 90, Amina 73.5 (70 to 77 over eight
// subjects, 588 / 8), Baraka 60 and Dan without a mark. A changed score or another learner shifts
// the expected positions.
void TestResultSlips::seedClass()
{
    // The blanks around the phone number matter: the ranking test expects the slip to carry it
    // trimmed.
    const int amina = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amina"), QStringLiteral("East"),
        QStringLiteral(" 0711000001 "));
    const QStringList subjects{QStringLiteral("Mathematics"), QStringLiteral("English"),
        QStringLiteral("Kiswahili"), QStringLiteral("Science"), QStringLiteral("Agriculture"),
        QStringLiteral("Creative Arts"), QStringLiteral("Social Studies"),
        QStringLiteral("Religious Education")};
    // Each score follows from the place in the list: Agriculture, at index 4, gets 74, which the
    // ranking test looks for as AGRI:74.
    for (int i = 0; i < subjects.size(); ++i)
        mark(amina, subjects.at(i), 70 + i);
    const int baraka
        = addLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka"), QStringLiteral("East"), QString());
    mark(baraka, QStringLiteral("Mathematics"), 60);
    const int chebet = addLearner(QStringLiteral("ADM-3"), QStringLiteral("Chebet"), QStringLiteral("West"),
        QStringLiteral("0711000003"));
    mark(chebet, QStringLiteral("Mathematics"), 90);
    // This balance is what locks Chebet's results, and it is the figure expected at the end of her
    // text as KES 12,500.
    invoice(chebet, 12500);
    addLearner(
        QStringLiteral("ADM-4"), QStringLiteral("Dan"), QStringLiteral("East"), QStringLiteral("0711000004"));
}

void TestResultSlips::messageText_data()
{
    QTest::addColumn<QString>("school");
    QTest::addColumn<double>("balance");
    QTest::addColumn<bool>("include");
    QTest::addColumn<QString>("expected");
    // Starts with a blank because the school name stands directly before it; with an empty name
    // the message therefore begins with that blank.
    const QString body
        = QStringLiteral(" Term 1 Results: Amina (ADM-1) Mean 72.5% (ME1) Pos 1/3. MATH:78ME1 ENGL:67ME2");
    // "Greenfield Academy" is exactly 18 characters (10 + 1 + 7), so the cut falls at the end of a
    // word and leaves no trailing blank.
    QTest::newRow("long school name cut to 18")
        << "Greenfield Academy of Kisumu Town" << 0.0 << true << "Greenfield Academy" + body;
    QTest::newRow("balance of 0.01 adds nothing") << "GA" << 0.01 << true << "GA" + body;
    // The 40 cents are dropped and the thousands grouped: 12500.4 becomes 12,500.
    QTest::newRow("balance grouped, no decimals")
        << "GA" << 12500.4 << true << "GA" + body + " | Fee Bal: KES 12,500";
    QTest::newRow("balance left out when not wanted") << "GA" << 12500.0 << false << "GA" + body;
    QTest::newRow("empty school name") << "" << 0.0 << true << body;
}

// Calls the text builder with every value given, so neither the seeded class nor the ranking plays
// a part. The row varies only the school name, the balance and whether the balance is wanted.
void TestResultSlips::messageText()
{
    QFETCH(QString, school);
    QFETCH(double, balance);
    QFETCH(bool, include);
    QFETCH(QString, expected);
    QCOMPARE(resultslips::message(school, QStringLiteral("Term 1"), QStringLiteral("Amina"),
                 QStringLiteral("ADM-1"), 72.5, QStringLiteral("ME1"), 1, 3,
                 {QStringLiteral("MATH:78ME1"), QStringLiteral("ENGL:67ME2")}, balance, include,
                 QStringLiteral("KES")),
        expected);
}

// Checks the rows of a whole grade first, then those of one stream, where the positions are
// counted afresh.
void TestResultSlips::slipsOfAClassRankedWithSixSubjects()
{
    seedClass();
    const QList<ResultSlipRow> slips = resultslips::build(grade7());
    QCOMPARE(slips.size(), 4);
    QCOMPARE(slips.at(0).admissionNo, QStringLiteral("ADM-3")); // the best mean first
    const ResultSlipRow *amina = slipOf(slips, QStringLiteral("ADM-1"));
    QVERIFY(amina);
    QCOMPARE(amina->guardianPhone, QStringLiteral("0711000001"));
    // Her mean of 73.5 comes after Chebet's 90: the fee lock leaves Chebet in the ranking even
    // though her slip is held back.
    QCOMPARE(amina->position, 2);
    // Eight subjects: the six first in name order.
    const QString subjects = amina->message.section(QStringLiteral("Pos 2/4. "), 1);
    // Each subject entry holds no blank, so the pieces count the subjects. This works because
    // Amina owes nothing: a fee balance at the end would add pieces.
    QCOMPARE(subjects.split(QLatin1Char(' ')).size(), 6);
    QVERIFY(subjects.startsWith(QStringLiteral("AGRI:74")));
    // In name order Science and Social Studies come seventh and eighth, so they are the two left
    // out.
    QVERIFY(!subjects.contains(QStringLiteral("SOCI")));
    QVERIFY(amina->selected && amina->sendable);

    const ResultSlipRow *baraka = slipOf(slips, QStringLiteral("ADM-2"));
    // Without a guardian's phone there is nowhere to send the slip, whatever the marks.
    QVERIFY(!baraka->sendable && !baraka->selected);
    // No marks: sendable, but not ticked at first.
    const ResultSlipRow *dan = slipOf(slips, QStringLiteral("ADM-4"));
    QVERIFY(dan->sendable && !dan->selected);
    QVERIFY(dan->message.contains(QStringLiteral("Mean 0.0% (---) Pos 4/4. ")));

    // With Chebet's stream out of the set, Amina moves from 2/4 to 1/3.
    ResultSlipOptions east = grade7();
    east.stream = QStringLiteral("East");
    const QList<ResultSlipRow> eastSlips = resultslips::build(east);
    QCOMPARE(eastSlips.size(), 3);
    QVERIFY(eastSlips.first().message.contains(QStringLiteral("Pos 1/3.")));
}

void TestResultSlips::feeLockHoldsUnlessTheUserMaySeeResults_data()
{
    QTest::addColumn<QString>("role");
    // What the user asks for; the next column is what must come of it. The two differ for the
    // Bursar, whose cleared option does not lift the lock.
    QTest::addColumn<bool>("skipLocked");
    QTest::addColumn<bool>("skipped");
    // The balance in the text is a fee figure: the fee desk's roles only.
    QTest::addColumn<bool>("balanceShown");
    QTest::newRow("principal, skip asked") << "Principal" << true << true << true;
    QTest::newRow("principal, skip cleared") << "Principal" << false << false << true;
    QTest::newRow("administrator, skip cleared") << "System Admin" << false << false << true;
    // A role that may not see a locked learner's results never sends them.
    QTest::newRow("bursar, skip cleared") << "Bursar" << false << true << true;
    // The only role here whose slips leave the balance out of the text.
    QTest::newRow("secretary, skip asked") << "Secretary" << true << true << false;
}

void TestResultSlips::feeLockHoldsUnlessTheUserMaySeeResults()
{
    QFETCH(QString, role);
    QFETCH(bool, skipLocked);
    QFETCH(bool, skipped);
    QFETCH(bool, balanceShown);
    seedClass();
    // Comes after seeding, so the class is entered as the Principal and only build() runs under
    // the role being tested.
    signIn(role);
    const QList<ResultSlipRow> slips = resultslips::build(grade7(skipLocked));
    const ResultSlipRow *chebet = slipOf(slips, QStringLiteral("ADM-3"));
    QVERIFY(chebet);
    // Chebet has a phone and a mark, so the fee lock alone decides all three flags.
    QCOMPARE(chebet->skippedForFees, skipped);
    QCOMPARE(chebet->sendable, !skipped);
    QCOMPARE(chebet->selected, !skipped);
    // The text is made for a held-back slip too: the Bursar's row is skipped and still ends with
    // the balance.
    QCOMPARE(chebet->message.endsWith(QStringLiteral(" | Fee Bal: KES 12,500")), balanceShown);
}

void TestResultSlips::teacherSendsOnlyToTheOwnClass()
{
    seedClass();
    // A subject teacher of Grade 7 without a class of the teacher's own.
    signInScopedTeacher(QStringLiteral("Grade 7"), QStringLiteral("Mathematics"));
    // Teaching a subject in the grade is not enough: without an assigned class the teacher gets no
    // slips, even with the fee-lock option cleared.
    QVERIFY(resultslips::build(grade7(false)).isEmpty());
    QCOMPARE(
        resultslips::gradesForUser({QStringLiteral("Grade 6"), QStringLiteral("Grade 7")}), QStringList());

    // The class teacher of Grade 7 East.
    execOrFail(
        QStringLiteral("UPDATE staff SET assigned_class = 'Grade 7 (East)' WHERE staff_no = 'STF-T1'"));
    // There is no new sign-in after the UPDATE, so build() has to take the class from the staff
    // row as it now stands. Clearing the skip option rules out the fee lock as the reason for
    // Chebet's absence: she is in West.
    const QList<ResultSlipRow> slips = resultslips::build(grade7(false));
    QStringList admissions;
    for (const ResultSlipRow &slip : slips)
        admissions << slip.admissionNo;
    QCOMPARE(
        admissions, (QStringList{QStringLiteral("ADM-1"), QStringLiteral("ADM-2"), QStringLiteral("ADM-4")}));
    // Of the grades offered, only the one holding the teacher's own class is left.
    QCOMPARE(resultslips::gradesForUser({QStringLiteral("Grade 6"), QStringLiteral("Grade 7")}),
        QStringList{QStringLiteral("Grade 7")});
}

void TestResultSlips::classTeacherWithoutLessonsGetsPositionsOutOfTheWholeSet_data()
{
    QTest::addColumn<QString>("stream");
    // One text per slip, in the order build() returns them, with the full stop that follows the
    // position in the message.
    QTest::addColumn<QStringList>("positions");
    // Chebet (West) heads the grade; the teacher keeps only East's rows.
    QTest::newRow("whole grade") << QString()
                                 << QStringList{"ADM-1 Pos 2/4.", "ADM-2 Pos 3/4.", "ADM-4 Pos 4/4."};
    // The set is now East alone, so the positions count from 1 to 3 rather than from 2 to 4.
    QTest::newRow("stream chosen") << "East"
                                   << QStringList{"ADM-1 Pos 1/3.", "ADM-2 Pos 2/3.", "ADM-4 Pos 3/3."};
}

void TestResultSlips::classTeacherWithoutLessonsGetsPositionsOutOfTheWholeSet()
{
    QFETCH(QString, stream);
    QFETCH(QStringList, positions);
    seedClass();
    // The class teacher of Grade 7 East with no lesson of her own in Grade 7,
    // the usual case before a timetable is entered: the class results keep
    // only her class's rows.
    signInClassTeacherWithoutLessons(QStringLiteral("Grade 7 (East)"));

    ResultSlipOptions options = grade7(false);
    options.stream = stream;
    const QList<ResultSlipRow> slips = resultslips::build(options);
    QStringList seen;
    for (const ResultSlipRow &slip : slips) {
        // Cuts the position out of the text: from "(ME1) Pos 2/4. AGRI:74" the first section
        // leaves "2/4. AGRI:74" and the second "2/4.", full stop included.
        const QString pos = slip.message.section(QStringLiteral(") Pos "), 1).section(QLatin1Char(' '), 0, 0);
        seen << QStringLiteral("%1 Pos %2").arg(slip.admissionNo, pos);
    }
    QCOMPARE(seen, positions);
}

void TestResultSlips::sentSlipsAreLoggedAndFailuresCounted_data()
{
    // The enum value travels as an int and is cast back at the send.
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("channelText");
    QTest::newRow("sms") << int(ResultSlipChannel::Sms) << "SMS";
    QTest::newRow("whatsapp") << int(ResultSlipChannel::WhatsApp) << "WHATSAPP";
}

void TestResultSlips::sentSlipsAreLoggedAndFailuresCounted()
{
    QFETCH(int, channel);
    QFETCH(QString, channelText);
    seedClass();
    // Both channels are set up, so the same test body serves either data row.
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("k");
    config.smsUsername = QStringLiteral("u");
    config.whatsappProvider = QStringLiteral("mspace");
    config.whatsappApiKey = QStringLiteral("k");
    config.whatsappUsername = QStringLiteral("u");
    QString error;
    QVERIFY2(CommunicationGatewayManager::instance().setConfig(config, &error), qPrintable(error));
    // The provider refuses the number of the second slip sent.
    m_peer->setResponder([](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        // Dan's number without its leading zero, so the match holds whether the request carries
        // the local form or one with a country code.
        if (request.body.contains("711000004"))
            reply.status = 500, reply.body = "refused";
        return reply;
    });
    QList<ResultSlipRow> slips;
    // Drops Baraka, who has no phone. The order of build() is kept, and the expected notices at
    // the end depend on it.
    for (const ResultSlipRow &slip : resultslips::build(grade7(false))) {
        if (slip.sendable)
            slips.append(slip);
    }
    QCOMPARE(slips.size(), 3); // Chebet (locked, but the Principal may), Amina, Dan
    int progressCalls = 0;
    const ResultSlipDispatch outcome
        = test::sendOffThread(CommunicationGatewayManager::instance(), [&](CommunicationGatewayManager &g) {
              return resultslips::send(g, slips, ResultSlipChannel(channel), QStringLiteral("Term 1"),
                  [&progressCalls](int done, int total) {
                      ++progressCalls;
                      // Returns true for every call whose count stays within the total.
                      return done <= total;
                  });
          });
    QCOMPARE(outcome.sent, 2);
    QCOMPARE(outcome.failed, 1);
    QVERIFY(!outcome.lastNote.isEmpty());
    // One call for each slip, the refused one included.
    QCOMPARE(progressCalls, 3);
    QStringList logged;
    for (const NoticeRow &row : noticeRows()) {
        // Looks only at the slips' own notices; rows of another type are passed over.
        if (row.type == QLatin1String("EXAM_RESULT_SLIP")) {
            QCOMPARE(row.channel, channelText);
            QCOMPARE(row.title, QStringLiteral("Term 1 Exam Result Slip"));
            QCOMPARE(row.status, QStringLiteral("SENT"));
            logged << row.name;
        }
    }
    // Dan is missing because his slip was refused: only an accepted slip leaves this notice.
    QCOMPARE(logged, (QStringList{QStringLiteral("Chebet"), QStringLiteral("Amina")}));
}

// Relies on init() leaving the gateway without credentials: every slip must then count as failed,
// with the reason in the last note and no request made.
void TestResultSlips::unconfiguredGatewayFailsEverySlipWithItsNote()
{
    seedClass();
    QList<ResultSlipRow> slips = resultslips::build(grade7());
    // Leaves Amina and Dan: Baraka has no phone, and the default options hold Chebet back for her
    // fees.
    slips.removeIf([](const ResultSlipRow &slip) { return !slip.sendable; });
    const ResultSlipDispatch outcome = resultslips::send(
        CommunicationGatewayManager::instance(), slips, ResultSlipChannel::Sms, QStringLiteral("Term 1"));
    QCOMPARE(outcome.sent, 0);
    QCOMPARE(outcome.failed, int(slips.size()));
    QVERIFY(outcome.lastNote.contains(QStringLiteral("not configured")));
    for (const NoticeRow &row : noticeRows())
        QVERIFY(row.type != QLatin1String("EXAM_RESULT_SLIP"));
    QVERIFY(m_peer->requests().isEmpty());
}

// Hands send() a slip that build() marked as skipped, as a caller who forgot to filter would. The
// check must therefore sit in send() itself, which counts the slip as failed.
void TestResultSlips::heldBackSlipIsNeverSent()
{
    seedClass();
    const QList<ResultSlipRow> slips = resultslips::build(grade7());
    const ResultSlipRow *chebet = slipOf(slips, QStringLiteral("ADM-3"));
    QVERIFY(chebet && chebet->skippedForFees);
    const ResultSlipDispatch outcome = resultslips::send(
        CommunicationGatewayManager::instance(), {*chebet}, ResultSlipChannel::Sms, QStringLiteral("Term 1"));
    QCOMPARE(outcome.sent, 0);
    QCOMPARE(outcome.failed, 1);
    QVERIFY(m_peer->requests().isEmpty());
    // Stricter than the test before: a held-back slip may leave no notice of any type.
    QVERIFY(noticeRows().isEmpty());
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestResultSlips)
#include "tst_resultslips.moc"
