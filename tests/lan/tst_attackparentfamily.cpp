// A parent's family on the portal attacked from outside: the number typed
// and the numbers stored in the spellings schools and phones use, a number
// that begins another, the same digits in another country, and guardian
// fields another desk (a python3 process on the school file) edits between
// two of the parent's requests.
#include "core/database/DatabaseManager.h"
#include "core/lan/LanServerInternal.h"
#include "core/lan/SchoolLanServer.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace attack_parent_family {

// Gathers the admission numbers from a student list answer and sorts them, so a comparison does
// not hang on the order the portal lists learners in. An answer without a "students" array gives
// an empty list, which is why the tests compare the status first where a refusal is possible.
QStringList admissionsListed(const LanAnswer &answer)
{
    QStringList numbers;
    for (const QJsonValue &student : answer.json().value(QStringLiteral("students")).toArray())
        numbers.append(student.toObject().value(QStringLiteral("admission_no")).toString());
    // The sort goes by text, so the expected lists in the data rows must be written in that order
    // too.
    numbers.sort();
    return numbers;
}

} // namespace attack_parent_family

using namespace attack_parent_family;

class TestAttackParentFamily : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theFamilyIsTheNumberTypedHoweverItIsWritten_data();
    void theFamilyIsTheNumberTypedHoweverItIsWritten();
    void aFieldEditedAtAnotherDeskHoldsAtTheNextRequest_data();
    void aFieldEditedAtAnotherDeskHoldsAtTheNextRequest();

private:
    // ADM-503 is the parent's own learner; the others follow it.
    void storeLearners(const QStringList &phones);
    // Gives the session token, or an empty string when the portal answers with a status other than
    // 200.
    QString signIn(const QString &typed);
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
};

// Qt Test runs this before each data row, so a row starts with its own database and server and
// sees no learners left by the row before. Port 0 leaves the port to the system; the tests ask
// serverPort() for it.
void TestAttackParentFamily::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    signInAs(QStringLiteral("Principal"), QStringLiteral("Desk Principal"), 1, QStringLiteral("desk"));
    m_server = std::make_unique<SchoolLanServer>();
    QVERIFY(m_server->start(0));
}

void TestAttackParentFamily::cleanup()
{
    // The server works on the environment's database, so it goes first.
    m_server.reset();
    m_env.reset();
}

// One learner is stored per phone, numbered from 503 by position: the third phone (i = 2) belongs
// to ADM-505. A row's expected family is worked out from these positions.
void TestAttackParentFamily::storeLearners(const QStringList &phones)
{
    for (int i = 0; i < phones.size(); ++i) {
        const int id = insertLearner(QStringLiteral("ADM-%1").arg(503 + i));
        QVERIFY(id > 0);
        // Written by plain SQL, so the field keeps the exact spelling the data row gives.
        execOrFail(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"), {phones.at(i), id});
    }
}

// The admission number is fixed and only the phone varies, so whoever is signed in here is the
// parent of ADM-503, the first learner storeLearners() makes.
QString TestAttackParentFamily::signIn(const QString &typed)
{
    const QJsonObject login{{QStringLiteral("mode"), QStringLiteral("parent")},
        {QStringLiteral("admission_no"), QStringLiteral("ADM-503")},
        {QStringLiteral("guardian_phone"), typed}};
    const LanAnswer signedIn = lanCall(m_server->serverPort(), "POST", "/api/login", QString(),
        QJsonDocument(login).toJson(QJsonDocument::Compact));
    return signedIn.status == 200 ? signedIn.json().value(QStringLiteral("token")).toString() : QString();
}

// The first phone must match the typed number, or the sign-in itself fails; the later phones
// decide who else is family. In the first row ADM-504 has the same last nine digits under +256 and
// stays out, while ADM-505 in the national form is in.
void TestAttackParentFamily::theFamilyIsTheNumberTypedHoweverItIsWritten_data()
{
    QTest::addColumn<QStringList>("phones"); // ADM-503 (the parent's own), ADM-504, ...
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("family");
    // Once the typed number kept no country, so the same digits in Uganda
    // on another family's learner were the parent's family.
    QTest::newRow("typed the national way, stored with Kenya's code, Uganda's phone elsewhere")
        << QStringList{"+254 722 999 111", "+256 722 999 111", "0722-999-111"} << "0722 999 111"
        << QStringList{"ADM-503", "ADM-505"};
    QTest::newRow("typed with the code and no plus, stored three other ways")
        << QStringList{"0722999111", "+254 (0) 722 999 111", "722 999 111", "00254 722 999 111"}
        << "254722999111" << QStringList{"ADM-503", "ADM-504", "ADM-505", "ADM-506"};
    // Whole numbers must match: 0722 999 1110 has one digit more than the typed number and 0722
    // 999 11 one less. The last field holds two numbers, and neither is the typed one.
    QTest::newRow("a number that begins another, and one it begins")
        << QStringList{"0722 999 111", "0722 999 1110", "0722 999 11", "07229991112 / 0755 000 000"}
        << "0722 999 111" << QStringList{"ADM-503"};
    // The strokes in 0722/999/111 belong to one number, and the extension after it does not count,
    // so ADM-505 is family.
    QTest::newRow("dots and brackets") << QStringList{"0722.999.111", "(0722) 999 111", "0722/999/111 ext 2"}
                                       << "0722-999-111" << QStringList{"ADM-503", "ADM-504", "ADM-505"};
}

void TestAttackParentFamily::theFamilyIsTheNumberTypedHoweverItIsWritten()
{
    QFETCH(QStringList, phones);
    QFETCH(QString, typed);
    QFETCH(QStringList, family);
    storeLearners(phones);
    const QString token = signIn(typed);
    // The typed and the stored spelling of ADM-503 already have to agree here, before the list is
    // asked for.
    QVERIFY(!token.isEmpty());
    const LanAnswer list = lanCall(m_server->serverPort(), "GET", "/api/students", token);
    QCOMPARE(list.status, 200);
    QCOMPARE(admissionsListed(list), family);
}

// Each row gives the SQL the other desk runs between two requests, then the status and the family
// of the second request. The changes start from ADM-503 and ADM-504 sharing the parent's number
// and ADM-505 having another.
void TestAttackParentFamily::aFieldEditedAtAnotherDeskHoldsAtTheNextRequest_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("family");
    // The statement is handed over as one finished string, with the values set between single
    // quotes, so a phone given here must not contain a quote itself.
    const auto phoneOf = [](const char *admission, const char *phone) {
        return QStringLiteral("UPDATE students SET guardian_phone = '%1' WHERE admission_no = '%2'")
            .arg(QLatin1String(phone), QLatin1String(admission));
    };
    QTest::newRow("the number taken off the own learner")
        << phoneOf("ADM-503", "0766 000 777") << 401 << QStringList();
    // A changed phone ends the session even when it is the same number.
    QTest::newRow("the own learner's number written another way")
        << phoneOf("ADM-503", "+254 722-999-111") << 401 << QStringList();
    // ADM-505 joins although the parent's number stands second in the field and is written with
    // the country code.
    QTest::newRow("the number added to another family's learner") << phoneOf(
        "ADM-505", "0766 000 777 / +254 722 999 111") << 200 << QStringList{"ADM-503", "ADM-504", "ADM-505"};
    QTest::newRow("the number taken off the sibling")
        << phoneOf("ADM-504", "0733 000 000") << 200 << QStringList{"ADM-503"};
    QTest::newRow("the sibling's field given a second guardian")
        << phoneOf("ADM-504", "0722999111 & 0755 000 000") << 200 << QStringList{"ADM-503", "ADM-504"};
    // Losing the sibling only shortens the list; the session hangs on ADM-503, which is untouched.
    QTest::newRow("the sibling's learner row removed")
        << QStringLiteral("DELETE FROM students WHERE admission_no = 'ADM-504'") << 200
        << QStringList{"ADM-503"};
}

void TestAttackParentFamily::aFieldEditedAtAnotherDeskHoldsAtTheNextRequest()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QStringList, family);
    storeLearners(
        {QStringLiteral("0722 999 111"), QStringLiteral("0722-999-111"), QStringLiteral("0766 000 777")});
    const QString token = signIn(QStringLiteral("0722999111"));
    QVERIFY(!token.isEmpty());
    const quint16 port = m_server->serverPort();
    // Asking once before the edit proves the family was these two, so a difference afterwards
    // comes from the edit. The extra brackets keep the commas of the list from being read as
    // further macro arguments.
    QCOMPARE(
        admissionsListed(lanCall(port, "GET", "/api/students", token)), (QStringList{"ADM-503", "ADM-504"}));
    QVERIFY(otherDeskWrites(change));
    // The same token is used without a new sign-in, so the answer shows what an open session sees
    // of the edited field.
    const LanAnswer list = lanCall(port, "GET", "/api/students", token);
    QCOMPARE(list.status, status);
    // A refused request has no list to compare; the 401 rows carry an empty family for that
    // reason.
    if (status != 200)
        return;
    QCOMPARE(admissionsListed(list), family);
    // No number stored beside the typed one is shown to the parent.
    for (const QJsonValue &student : list.json().value(QStringLiteral("students")).toArray()) {
        // 0766 stands beside the typed number on ADM-505 in one row, and 0755 beside it on ADM-504
        // in another. Both must be missing from the phone shown, though the learners themselves
        // are listed.
        const QString shown = student.toObject().value(QStringLiteral("guardian_phone")).toString();
        QVERIFY2(!shown.contains(QLatin1String("0755")) && !shown.contains(QLatin1String("0766")),
            qPrintable(shown));
    }
}

QTEST_GUILESS_MAIN(TestAttackParentFamily)
#include "tst_attackparentfamily.moc"
