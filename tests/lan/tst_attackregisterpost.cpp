// The phone's register post from outside, on the real portal on 127.0.0.1
// with python3 as another desk on the school file: the post reads only the
// posted learners' marks now, so a learner posted twice, removed, gone or
// moved class at another desk, or marked there meanwhile, must come out as
// the whole day's read made it come out; and a class of two thousand in
// one post is written whole.
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Posts attendance registers to a portal running in this process and compares both its answer and
// the marks in the database with what is expected. init() builds a fresh school with three
// learners and starts the portal. Each test then changes the school through another desk, sends
// one post through post() and reads the marks back with storedMark(), which asks the database and
// not the portal. One learner is never posted, and her mark must stay as it was. The day is fixed,
// so the desk's marks and the post always meet on the same date.
const QString kPostDay = QStringLiteral("2026-03-13");

// read_status is the mark the phone says it saw when it loaded the register. Sending "Unmarked"
// beside a mark already stored as "Late" plays a phone whose register has gone stale.
QJsonObject postedRow(int learner, const QString &status)
{
    return QJsonObject{{QStringLiteral("student_id"), learner}, {QStringLiteral("status"), status},
        {QStringLiteral("read_status"), QStringLiteral("Unmarked")}};
}

QString storedMark(int learner)
{
    // Filled in by the lookup and used only when that returns true; a learner without a mark that
    // day gives "-", which no status in these tests equals.
    AttendanceRecord mark;
    return DatabaseManager::instance().attendanceForDate(learner, kPostDay, &mark) ? mark.status
                                                                                   : QStringLiteral("-");
}

} // namespace

// Qt Test runs init() and cleanup() around every data row, so no row sees the marks or roll
// changes of the one before.
class TestAttackRegisterPost : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs this with its test by the _data suffix, so the two must be renamed together.
    void aPostComesOutAsTheWholeDaysReadMadeIt_data();
    void aPostComesOutAsTheWholeDaysReadMadeIt();
    void aClassOfTwoThousandIsWrittenWhole();

private:
    LanAnswer post(const QJsonArray &records);

    // Declared before the server, so that even without cleanup() the server is destroyed first,
    // while its school still exists.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SchoolLanServer> m_server;
    int m_achieng = 0;
    int m_david = 0;
    int m_others = 0;
};

void TestAttackRegisterPost::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    // The desk signs in as "desk" while the phone's token is for "admin", so the two are different
    // users.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Desk Principal"), 1, QStringLiteral("desk"));
    QVERIFY(addAccount(QStringLiteral("admin"), QStringLiteral("Pass#2026"), QStringLiteral("Principal"),
        QStringLiteral("Phone Principal")));
    m_achieng = insertLearner(QStringLiteral("ADM-10"), QStringLiteral("Achieng Ouma"));
    m_david = insertLearner(QStringLiteral("ADM-11"), QStringLiteral("David Kiprop"));
    // Marked on the day by the desk: none of the post's business.
    m_others = insertLearner(QStringLiteral("ADM-12"), QStringLiteral("Wanjiru Mwangi"));
    QVERIFY(m_achieng > 0 && m_david > 0 && m_others > 0);
    QVERIFY(DatabaseManager::instance().upsertAttendance(
        m_others, kPostDay, QStringLiteral("Excused"), QString()));
    m_server = std::make_unique<SchoolLanServer>();
    // Port 0 lets the system pick a free port; post() asks the server which one it got.
    QVERIFY(m_server->start(0));
}

void TestAttackRegisterPost::cleanup()
{
    // The portal goes before the environment whose database it serves.
    m_server.reset();
    m_env.reset();
}

LanAnswer TestAttackRegisterPost::post(const QJsonArray &records)
{
    // The token takes its name and role from the stored account, so init() must have added "admin"
    // before any post.
    const UserAccount phone = DatabaseManager::instance().userAccount(QStringLiteral("admin"));
    QJsonObject body;
    body.insert(QStringLiteral("date"), kPostDay);
    body.insert(QStringLiteral("records"), records);
    return lanPost(m_server->serverPort(), "/api/mark-attendance",
        m_server->issueSessionToken(phone.username, phone.role), body);
}

void TestAttackRegisterPost::aPostComesOutAsTheWholeDaysReadMadeIt_data()
{
    // What another desk does first ("" nothing), the post (Achieng's rows,
    // then David's), the answer's status, the marks after (Achieng,
    // David; "-" for none) and a name the answer holds.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("achiengPosts");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("achiengAfter");
    QTest::addColumn<QString>("davidAfter");
    QTest::addColumn<QString>("named");
    QTest::newRow("posted twice in one post: the last word stands")
        << QString() << QStringList{"Absent", "Late"} << 200 << "Late"
        << "Absent" << QString();
    // One learner who cannot be marked does not sink the post: the answer is still 200, David's
    // mark is written, and the reason is told by name.
    QTest::newRow("left the school at another desk")
        << "UPDATE students SET status = 'Transferred' WHERE id = %1;" << QStringList{"Present"} << 200 << "-"
        << "Absent"
        << "Achieng Ouma (ADM-10) is Transferred";
    QTest::newRow("left, spelt in another case and blanks: still at school")
        << "UPDATE students SET status = ' active ' WHERE id = %1;" << QStringList{"Present"} << 200
        << "Present"
        << "Absent" << QString();
    QTest::newRow("taken off the roll at another desk")
        << "DELETE FROM students WHERE id = %1;" << QStringList{"Present"} << 200 << "-"
        << "Absent" << QString();
    QTest::newRow("moved class at another desk")
        << "UPDATE students SET grade_level = 'Grade 7', stream = 'West' WHERE id = %1;"
        << QStringList{"Late"} << 200 << "Late"
        << "Absent" << QString();
    // Unlike the rows above, a conflict on one learner holds back the whole post: 409, Achieng
    // keeps the gate's "Late", and David stays at "-".
    QTest::newRow("marked at another desk meanwhile: nothing saved")
        << QStringLiteral("INSERT INTO attendance (student_id, att_date, status, remarks) VALUES (%1, '")
            + kPostDay + QStringLiteral("', 'Late', 'Gate');")
        << QStringList{"Absent"} << 409 << "Late"
        << "-"
        << "Achieng Ouma";
}

void TestAttackRegisterPost::aPostComesOutAsTheWholeDaysReadMadeIt()
{
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, achiengPosts);
    QFETCH(int, status);
    QFETCH(QString, achiengAfter);
    QFETCH(QString, davidAfter);
    QFETCH(QString, named);
    // Runs before the post is sent, but the rows still say "Unmarked", as if the phone had loaded
    // its register earlier.
    if (!meanwhile.isEmpty())
        QVERIFY(otherDeskWrites(meanwhile.arg(m_achieng)));
    QJsonArray records;
    // One row for each status, so "Absent" then "Late" makes two rows for Achieng and, with
    // David's, a post of three. Their order matters, as the last must win.
    for (const QString &posted : achiengPosts)
        records.append(postedRow(m_achieng, posted));
    // David is in every post, to show whether trouble with Achieng's row reaches the others.
    records.append(postedRow(m_david, QStringLiteral("Absent")));
    const LanAnswer answer = post(records);
    QVERIFY2(answer.status == status, answer.body.constData());
    QCOMPARE(storedMark(m_achieng), achiengAfter);
    QCOMPARE(storedMark(m_david), davidAfter);
    QCOMPARE(storedMark(m_others), QStringLiteral("Excused"));
    if (!named.isEmpty())
        QVERIFY2(answer.body.contains(named.toUtf8()), answer.body.constData());
}

// Two thousand learners in one post, one of them marked at the desk already
// as posted: every one is written, the one that stood is told unchanged.
void TestAttackRegisterPost::aClassOfTwoThousandIsWrittenWhole()
{
    constexpr int kLearners = 2000;
    // A recursive query counts from 1 to 2000 and inserts all the learners in one statement. The
    // BIG- prefix keeps them apart from init()'s ADM- learners in the queries below.
    QVERIFY(otherDeskWrites(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, "
                       "stream, pathway, "
                       "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
                       "SELECT 'BIG-' || i, 'Learner ' || i, 'F', '2015-01-01', '', 'Grade 4', 'East', '', "
                       "'Day', '', '', '', "
                       "'Active', '2026-01-05T08:00:00' FROM n;")
            .arg(kLearners)));
    QList<int> ids;
    QSqlQuery q(testConnection());
    QVERIFY(q.exec(QStringLiteral("SELECT id FROM students WHERE admission_no LIKE 'BIG-%' ORDER BY id")));
    while (q.next())
        ids << q.value(0).toInt();
    QCOMPARE(ids.size(), kLearners);
    QVERIFY(DatabaseManager::instance().upsertAttendance(
        ids.first(), kPostDay, QStringLiteral("Absent"), QString()));
    QJsonArray records;
    for (const int id : std::as_const(ids)) {
        QJsonObject row = postedRow(id, QStringLiteral("Absent"));
        // For this learner the mark read, the mark stored and the mark posted are all "Absent", so
        // there is nothing to change.
        if (id == ids.first())
            row.insert(QStringLiteral("read_status"), QStringLiteral("Absent"));
        records.append(row);
    }
    const LanAnswer answer = post(records);
    QVERIFY2(answer.status == 200, answer.body.left(300).constData());
    const QJsonObject json = QJsonDocument::fromJson(answer.body).object();
    // 1999 updated and 1 unchanged add up to the 2000 posted, with none failed.
    QCOMPARE(json.value(QStringLiteral("updated")).toInt(), kLearners - 1);
    QCOMPARE(json.value(QStringLiteral("unchanged")).toInt(), 1);
    QCOMPARE(json.value(QStringLiteral("failed")).toInt(), 0);
    // Counts the marks in the file itself, not the portal's word for them. The learner marked
    // beforehand is included, hence 2000 and not 1999.
    QCOMPARE(scalarOf(QStringLiteral(
                          "SELECT COUNT(*) FROM attendance a JOIN students s ON s.id = a.student_id "
                          "WHERE a.att_date = ? AND a.status = 'Absent' AND s.admission_no LIKE 'BIG-%'"),
                 {kPostDay})
                 .toInt(),
        kLearners);
    QCOMPARE(storedMark(m_others), QStringLiteral("Excused"));
}

QTEST_GUILESS_MAIN(TestAttackRegisterPost)
#include "tst_attackregisterpost.moc"
