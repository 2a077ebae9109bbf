// Attacks on the phone's register from outside: the real portal on
// 127.0.0.1, the desk's mark written meanwhile by another process on the
// school file, and the phone spelling what it read (or what it posts) in
// its own case and blanks, or posting for a learner who left meanwhile.

#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

// Drives a live portal with one posted register per data row and checks three things: the answer's
// status, the mark left in the database and words in the answer. Each row first lets another
// process write Achieng's mark or her leaving, then posts her row together with a plain one for
// David. The phone's earlier read is never performed; read_status and read_remarks in the posted
// row stand for it. QtTest runs init and cleanup around every data row, so no mark carries over
// from one to the next.
class TestAttackPhoneRegister : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aMarkSpeltAnotherWayIsTheMarkThatStands_data();
    void aMarkSpeltAnotherWayIsTheMarkThatStands();

private:
    // Declared before the server, so plain destruction also ends the server first, as cleanup
    // does.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    int m_achieng = 0;
    int m_david = 0;
};

void TestAttackPhoneRegister::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    // The desk's user and the phone's account differ: the post is later made with a token issued
    // for "admin", added next.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Desk Principal"), 1, QStringLiteral("desk"));
    QVERIFY(addAccount(QStringLiteral("admin"), QStringLiteral("Pass#2026"), QStringLiteral("Principal"),
        QStringLiteral("Phone Principal")));
    m_achieng = insertLearner(QStringLiteral("ADM-10"), QStringLiteral("Achieng Ouma"));
    m_david = insertLearner(QStringLiteral("ADM-11"), QStringLiteral("David Kiprop"));
    QVERIFY(m_achieng > 0 && m_david > 0);
    m_server = std::make_unique<SchoolLanServer>();
    // Port 0 lets the system pick a free port, so the test has to ask serverPort() for it.
    QVERIFY(m_server->start(0));
}

void TestAttackPhoneRegister::cleanup()
{
    m_server.reset();
    m_env.reset();
}

void TestAttackPhoneRegister::aMarkSpeltAnotherWayIsTheMarkThatStands_data()
{
    // Achieng's mark as another desk wrote it after the phone read it ("":
    // none), whether she left the school meanwhile, the phone's row for
    // her, and what follows: the answer's status, her mark afterwards
    // ("status/remarks", "-" for none) and words the answer holds.
    QTest::addColumn<QString>("deskMark");
    QTest::addColumn<bool>("left");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("named");
    // Has no braces, so a row can put its own status in front and close the object after it.
    const QByteArray excused = R"("read_status":"Excused","read_remarks":"Clinic")";
    // Only the case differs from the file, so this counts as the same mark and the post goes
    // through. The row sends no new remarks, and "Clinic" is expected to stay.
    QTest::newRow("read in lower case")
        << "Excused/Clinic" << false
        << QByteArray(R"({"status":"Present","read_status":"excused","read_remarks":"Clinic"})") << 200
        << "Present/Clinic"
        << "";
    QTest::newRow("read with blanks inside")
        << "Excused/Clinic" << false
        << QByteArray(R"({"status":"Present","read_status":" EXCUSED ","read_remarks":" Clinic "})") << 200
        << "Present/Clinic"
        << "";
    // Here the odd spelling is in the file: the part before the slash is "excused " with a
    // trailing blank.
    QTest::newRow("the desk's mark in its own case")
        << "excused /Clinic" << false << QByteArray(R"({"status":"Present",)" + excused + "}") << 200
        << "Present/Clinic"
        << "";
    // The limit of that leniency: "excused" against "Absent" is a real change, so the desk's mark
    // stands and the answer names the learner.
    QTest::newRow("the desk changed it meanwhile, read in lower case")
        << "Absent/Clinic" << false
        << QByteArray(R"({"status":"Present","read_status":"excused","read_remarks":"Clinic"})") << 409
        << "Absent/Clinic"
        << "Achieng Ouma";
    // Leniency covers what the phone read, not the status it sets: "present" is refused and the
    // old mark stays.
    QTest::newRow("the status posted in lower case")
        << "Excused/Clinic" << false << QByteArray(R"({"status":"present",)" + excused + "}") << 400
        << "Excused/Clinic"
        << "present";
    QTest::newRow("the status posted as words nobody knows")
        << "Excused/Clinic" << false << QByteArray(R"({"status":"Here",)" + excused + "}") << 400
        << "Excused/Clinic"
        << "Achieng Ouma";
    // The post as a whole succeeds although no mark is stored for her; the answer has to say why.
    QTest::newRow("she left the school meanwhile")
        << "" << true << QByteArray(R"({"status":"Present","read_status":"Unmarked"})") << 200 << "-"
        << "Achieng Ouma (ADM-10) is Transferred";
}

void TestAttackPhoneRegister::aMarkSpeltAnotherWayIsTheMarkThatStands()
{
    QFETCH(QString, deskMark);
    QFETCH(bool, left);
    QFETCH(QByteArray, row);
    QFETCH(int, status);
    QFETCH(QString, stored);
    QFETCH(QString, named);
    DatabaseManager &db = DatabaseManager::instance();
    QString sql;
    // An empty deskMark inserts nothing, leaving her unmarked. Otherwise "Excused/Clinic" splits
    // at the first slash into status and remarks.
    if (!deskMark.isEmpty())
        sql += QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (%1, "
                              "'2026-03-13', '%2', '%3');")
                   .arg(m_achieng)
                   .arg(deskMark.section(QLatin1Char('/'), 0, 0), deskMark.section(QLatin1Char('/'), 1));
    if (left)
        sql += QStringLiteral("UPDATE students SET status = 'Transferred' WHERE id = %1;").arg(m_achieng);
    if (!sql.isEmpty())
        QVERIFY(otherDeskWrites(sql));
    QJsonObject achieng = QJsonDocument::fromJson(row).object();
    // The data rows are built before init inserts the learners, so the id can only be added here.
    achieng.insert(QStringLiteral("student_id"), m_achieng);
    QJsonObject david;
    david.insert(QStringLiteral("student_id"), m_david);
    david.insert(QStringLiteral("status"), QStringLiteral("Absent"));
    david.insert(QStringLiteral("read_status"), QStringLiteral("Unmarked"));
    QJsonObject body;
    body.insert(QStringLiteral("date"), QStringLiteral("2026-03-13"));
    body.insert(QStringLiteral("records"), QJsonArray{achieng, david});
    const UserAccount phone = db.userAccount(QStringLiteral("admin"));
    const LanAnswer answer = lanPost(m_server->serverPort(), "/api/mark-attendance",
        m_server->issueSessionToken(phone.username, phone.role), body);
    QVERIFY2(answer.status == status, answer.body.constData());
    AttendanceRecord mark;
    // Read back from the database rather than trusted from the answer; no record becomes "-", as
    // in the data rows.
    const bool marked = db.attendanceForDate(m_achieng, QStringLiteral("2026-03-13"), &mark);
    QCOMPARE(marked ? mark.status + QLatin1Char('/') + mark.remarks : QStringLiteral("-"), stored);
    if (!named.isEmpty())
        QVERIFY2(answer.body.contains(named.toUtf8()), answer.body.constData());
}

QTEST_GUILESS_MAIN(TestAttackPhoneRegister)
#include "tst_attackphoneregister.moc"
