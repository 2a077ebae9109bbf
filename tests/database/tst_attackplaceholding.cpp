// Attacks on the welfare forms' question from outside: between the question
// naming what a learner holds and the user's yes, another desk (a process
// of its own, writing as an older version would) changes the bed, the house,
// the route or the club role, or the learner leaves the school. The yes
// moves or replaces only what the question named, into a place still free.

#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Gives the id of the first row whose column equals the name, or 0 when the query fails or no row
// matches. Table and column names are written into the SQL because a placeholder can only bind a
// value; the name itself is bound.
int idOf(const QString &table, const QString &column, const QString &name)
{
    QSqlQuery q(testConnection());
    q.prepare(QStringLiteral("SELECT id FROM %1 WHERE %2 = ?").arg(table, column));
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// Reads the first column of the first row as text. A query that fails and one that finds no row
// both give "(none)", which no expected value in the table equals, so either one fails the final
// comparison.
QString valueOf(const QString &sql)
{
    QSqlQuery q(testConnection());
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("(none)");
}

} // namespace

class TestAttackPlaceHolding : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row and cleanup() after it, so each row starts from a
    // new database and none sees what another row's desk wrote.
    void init();
    void cleanup();

    void theYesMovesOnlyWhatTheQuestionNamed_data();
    void theYesMovesOnlyWhatTheQuestionNamed();

private:
    // `road`'s form for Amina: her first place (Kilimanjaro A-01, Route A,
    // Captain), or the other one it asks about (Elgon E-07, Route B, Member).
    bool assign(const QString &road, bool other, PlaceHolding *holding, QString *error);

    std::unique_ptr<TestEnvironment> m_env;
    // Keys are upper-case names without the percent signs, such as AMINA or ELGON; withIds adds
    // the signs when it fills in the SQL.
    QHash<QString, int> m_ids;
};

void TestAttackPlaceHolding::init()
{
    m_env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    m_env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    signInAs(QStringLiteral("Principal"));
    // "Baraka" becomes admission ADM-Baraka, learner "Baraka Otieno" and key BARAKA. The refusals
    // for a taken bed are matched against that full name.
    for (const char *name : {"Amina", "Baraka", "Chebet", "Daudi"}) {
        const int id = insertLearner(QStringLiteral("ADM-%1").arg(QLatin1String(name)),
            QStringLiteral("%1 Otieno").arg(QLatin1String(name)), QStringLiteral("Grade 4"),
            QStringLiteral("Boarding"));
        QVERIFY(id > 0);
        m_ids.insert(QString::fromLatin1(name).toUpper(), id);
    }
    // Elgon has two beds.
    QVERIFY(otherDeskWrites(QStringLiteral(
        "INSERT INTO dormitories (house_name, gender, bed_capacity) VALUES ('Kilimanjaro', 'Mixed', 40), "
        "('Elgon', 'Mixed', 2);"
        "INSERT INTO transport_routes (route_name) VALUES ('Route A'), ('Route B');"
        "INSERT INTO cocurricular_clubs (club_name, category, patron_name, meeting_day) VALUES "
        "('Football', 'Sports', '', 'Monday');")));
    // Only Elgon and the club are kept by id here; assign() looks up the other houses and the
    // routes by name.
    m_ids.insert(QStringLiteral("ELGON"),
        idOf(QStringLiteral("dormitories"), QStringLiteral("house_name"), QStringLiteral("Elgon")));
    m_ids.insert(QStringLiteral("CLUB"),
        idOf(QStringLiteral("cocurricular_clubs"), QStringLiteral("club_name"), QStringLiteral("Football")));
}

void TestAttackPlaceHolding::cleanup()
{
    m_env.reset();
    m_ids.clear();
}

// The holding pointer carries the conversation: null for the first placing, an empty one for the
// question to fill, and one with `replacing` set for the yes. A road other than "bed" or "route"
// is taken as the club.
bool TestAttackPlaceHolding::assign(const QString &road, bool other, PlaceHolding *holding, QString *error)
{
    DatabaseManager &db = DatabaseManager::instance();
    const int amina = m_ids.value(QStringLiteral("AMINA"));
    if (road == QLatin1String("bed"))
        return db.assignDormBed(amina,
            idOf(QStringLiteral("dormitories"), QStringLiteral("house_name"),
                other ? QStringLiteral("Elgon") : QStringLiteral("Kilimanjaro")),
            QString(), other ? QStringLiteral("E-07") : QStringLiteral("A-01"),
            DatabaseManager::BedBoarding::AsRecorded, error, holding);
    // The stage is the same on both calls, so only the route differs between what she holds and
    // what is asked.
    if (road == QLatin1String("route"))
        return db.assignTransportRider(amina,
            idOf(QStringLiteral("transport_routes"), QStringLiteral("route_name"),
                other ? QStringLiteral("Route B") : QStringLiteral("Route A")),
            QStringLiteral("Both Ways"), QStringLiteral("Githurai 45"), error, holding);
    // Both calls name the same club, so what is at stake is her role in it and not a second
    // membership.
    return db.addClubMember(amina, m_ids.value(QStringLiteral("CLUB")),
        other ? QStringLiteral("Member") : QStringLiteral("Captain"),
        other ? QStringLiteral("Active") : QStringLiteral("County champion 2026"), error, holding);
}

void TestAttackPlaceHolding::theYesMovesOnlyWhatTheQuestionNamed_data()
{
    QTest::addColumn<QString>("road");
    // What the other desk writes between the question and the yes (%AMINA%
    // and the like stand for the ids).
    QTest::addColumn<QString>("meanwhile");
    // The yes's outcome: "stored", or "refused: <words the refusal holds>".
    QTest::addColumn<QString>("outcome");
    // What stands afterwards, and the value it must read.
    QTest::addColumn<QString>("afterwards");
    // Ids are filled in here too, so a row may expect a learner's id, as %BARAKA% does.
    QTest::addColumn<QString>("reads");
    const QString bed = QStringLiteral("SELECT d.house_name || ' ' || a.bed_no FROM dorm_allocations a JOIN "
                                       "dormitories d ON d.id = a.dormitory_id WHERE a.student_id = %AMINA%");
    // Lists every learner in Elgon, whatever the bed. Had Amina been let in beside Baraka, two ids
    // would be read and the comparison would fail.
    const QString inE07 = QStringLiteral(
        "SELECT group_concat(student_id) FROM dorm_allocations WHERE dormitory_id = %ELGON%");
    QTest::newRow("the bed taken by an older version, no key written")
        << "bed"
        << "INSERT INTO dorm_allocations (student_id, dormitory_id, cubicle, bed_no, assigned_at) VALUES "
           "(%BARAKA%, %ELGON%, '', 'E-07', '2026-03-14')"
        << "refused: Baraka Otieno" << bed << "Kilimanjaro A-01";
    // The leading space and small letter differ from "E-07", so a plain text comparison would find
    // the bed free.
    QTest::newRow("the bed taken, spelt its own way")
        << "bed"
        << "INSERT INTO dorm_allocations (student_id, dormitory_id, cubicle, bed_no, assigned_at) VALUES "
           "(%BARAKA%, %ELGON%, '', ' e-07', '2026-03-14')"
        << "refused: Baraka Otieno" << inE07 << "%BARAKA%";
    // E-07 itself stays empty, but E-01 and E-02 use up Elgon's two beds, so the refusal has to
    // come from the house's capacity.
    QTest::newRow("the house filled")
        << "bed"
        << "INSERT INTO dorm_allocations (student_id, dormitory_id, cubicle, bed_no, assigned_at) VALUES "
           "(%BARAKA%, %ELGON%, '', 'E-01', '2026-03-14'), (%CHEBET%, %ELGON%, '', 'E-02', '2026-03-14')"
        << "refused: full" << bed << "Kilimanjaro A-01";
    QTest::newRow("her bed moved by another desk")
        << "bed"
        << "UPDATE dorm_allocations SET bed_no = 'A-02' WHERE student_id = %AMINA%"
        << "refused: A-02" << bed << "Kilimanjaro A-02";
    // The one row where the yes goes through: what the question named is gone, nothing else stands
    // in its place, and E-07 is still free.
    QTest::newRow("her bed freed") << "bed"
                                   << "DELETE FROM dorm_allocations WHERE student_id = %AMINA%"
                                   << "stored" << bed << "Elgon E-07";
    // No words follow "refused: ", so any refusal text will do; what counts is that she keeps
    // A-01.
    QTest::newRow("she left the school") << "bed"
                                         << "UPDATE students SET status = 'Transferred' WHERE id = %AMINA%"
                                         << "refused: " << bed << "Kilimanjaro A-01";
    QTest::newRow("her stage changed")
        << "route"
        << "UPDATE transport_allocations SET stop_point = 'Roysambu' WHERE student_id = %AMINA%"
        << "refused: Roysambu"
        << "SELECT stop_point FROM transport_allocations WHERE student_id = %AMINA%"
        << "Roysambu";
    QTest::newRow("her club role changed")
        << "club"
        << "UPDATE club_memberships SET role_in_club = 'Vice Captain' WHERE student_id = %AMINA%"
        << "refused: Vice Captain"
        << "SELECT role_in_club FROM club_memberships WHERE student_id = %AMINA%"
        << "Vice Captain";
    QTest::newRow("she left the school, then her club role")
        << "club"
        << "UPDATE students SET status = 'Transferred' WHERE id = %AMINA%"
        << "refused: "
        << "SELECT role_in_club FROM club_memberships WHERE student_id = %AMINA%"
        << "Captain";
}

void TestAttackPlaceHolding::theYesMovesOnlyWhatTheQuestionNamed()
{
    QFETCH(QString, road);
    QFETCH(QString, meanwhile);
    QFETCH(QString, outcome);
    QFETCH(QString, afterwards);
    QFETCH(QString, reads);
    const auto withIds = [this](QString text) {
        // The order of the keys does not matter, since an id put in holds no percent sign that a
        // later key could match.
        for (auto it = m_ids.constBegin(); it != m_ids.constEnd(); ++it)
            text.replace(QLatin1Char('%') + it.key() + QLatin1Char('%'), QString::number(it.value()));
        return text;
    };
    QString error;
    QVERIFY2(assign(road, false, nullptr, &error), qPrintable(error));
    PlaceHolding asked;
    QVERIFY(!assign(road, true, &asked, &error));
    // Tells the question apart from a plain failure: assign() returns false for both, but here it
    // must also name what she holds.
    QVERIFY(!asked.standing.isEmpty());
    QVERIFY(otherDeskWrites(withIds(meanwhile)));
    // A new holding takes over only what the question named, so the yes rests on that alone.
    PlaceHolding yes;
    yes.replacing = asked.standing;
    const bool stored = assign(road, true, &yes, &error);
    if (outcome == QLatin1String("stored")) {
        QVERIFY2(stored, qPrintable(error));
    } else {
        QVERIFY2(!stored, "the yes went through");
        // Skips the nine characters of "refused: ", so "refused: A-02" asks the error to contain
        // "A-02".
        QVERIFY2(error.contains(outcome.mid(9)), qPrintable(error));
    }
    // Checked after a refusal as well as a success: a refused yes must also leave the other desk's
    // writing as it was.
    QCOMPARE(valueOf(withIds(afterwards)), withIds(reads));
}

QTEST_GUILESS_MAIN(TestAttackPlaceHolding)
#include "tst_attackplaceholding.moc"
