// Boarding houses and beds, the sickbay, discipline and certificate
// registers, and clubs.
#include "core/database/ChangedSinceRead.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

namespace {

// Exercises the welfare records through DatabaseManager: houses, points and beds, then the
// sickbay, discipline and certificate registers, then clubs and their members. The tests save
// through its calls, read the stored rows back and often compare the newest audit entry or the
// number of entries, so a refusal that left something behind would show. Two patterns recur. A
// place already held is changed in two calls, the first refused and the second handing back what
// the first reported, and a form saved over a newer update is settled field by field. init()
// provides a new database and one learner before each test, and tests needing a boarder or a
// gender set these in the learner's row themselves.
DormitoryRecord house(const QString &name, int capacity = 40)
{
    DormitoryRecord h;
    h.houseName = name;
    h.bedCapacity = capacity;
    return h;
}

// Tests look the id up by name because saveDormitory() does not put it into the record it is
// given. House names are unique, so at most one row matches.
int houseId(const QString &name)
{
    return test::scalarOf(QStringLiteral("SELECT id FROM dormitories WHERE house_name = ?"), {name}).toInt();
}

// Reads through dormitories(), so the occupied beds come along with the stored fields. A name that
// is not found gives a default record, and the comparisons in the test then fail on its values.
DormitoryRecord storedHouse(const QString &name)
{
    for (const DormitoryRecord &h : DatabaseManager::instance().dormitories()) {
        if (h.houseName == name)
            return h;
    }
    return DormitoryRecord();
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each data row, so every
// row starts from the same single learner.
class TestWelfare : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void houseCapacityAndGender_data();
    void houseCapacityAndGender();
    void houseRefusals();
    void savingHouseDetailsKeepsItsPoints();
    void housePoints();
    void bedsHoldTheirCapacityAndMoveLearnersOnTheUsersWord();
    void bedRefusal();
    void bedOnlyForBoardersOfTheHousesGender_data();
    void bedOnlyForBoardersOfTheHousesGender();

    void registerRefusals_data();
    void registerRefusals();
    void sickbayDefaultsAndRecorder_data();
    void sickbayDefaultsAndRecorder();
    void sickbayVisitIdAndNotifiedFlag();
    void disciplineDefaultsAndAudit();
    void disciplineStatusUpdates();
    void disciplineStatusFormKeepsAPhonesUpdate_data();
    void disciplineStatusFormKeepsAPhonesUpdate();
    void certificateDefaultsAndAudit();
    void registersListNewest200();

    void clubDefaultsAndNames();
    void enrolmentReplacesWithinTermAndAddsAcrossTerms();
    void enrolmentDefaultsAndRefusal();

private:
    std::unique_ptr<test::TestEnvironment> env;
    // Id of the learner ADM-0012, Chebet Kiprop, whose name and number the expected messages and
    // audit texts contain. It is assigned anew by init().
    int learner = 0;
};

void TestWelfare::init()
{
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    env->freshDatabase();
    learner = test::insertLearner(QStringLiteral("ADM-0012"), QStringLiteral("Chebet Kiprop"));
    // Stops the test before its body if the learner could not be added. An id of 0 would otherwise
    // lift the filter in the register lists and be refused as a missing learner when recording.
    QVERIFY(learner > 0);
}

void TestWelfare::cleanup()
{
    // Releases the environment before init() constructs the next one, so two never exist side by
    // side.
    env.reset();
}

// A house has at least one bed: 0 and -5 are both raised to 1 instead of being refused, and 60 is
// kept as given.
void TestWelfare::houseCapacityAndGender_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("stored");
    QTest::newRow("capacity 0") << 0 << 1;
    QTest::newRow("negative capacity") << -5 << 1;
    QTest::newRow("normal") << 60 << 60;
}

void TestWelfare::houseCapacityAndGender()
{
    QFETCH(int, capacity);
    QFETCH(int, stored);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveDormitory(house(QStringLiteral("Kilimanjaro"), capacity)));
    DormitoryRecord h = storedHouse(QStringLiteral("Kilimanjaro"));
    QCOMPARE(h.bedCapacity, stored);
    QCOMPARE(h.gender, QStringLiteral("Boys"));
    QCOMPARE(h.occupiedBeds, 0);

    // The house now carries its id, so this is an update. A gender emptied on purpose stays empty
    // and does not go back to Boys, unlike a club's category, which gets its default again.
    h.gender.clear();
    QVERIFY(db.saveDormitory(h));
    QCOMPARE(storedHouse(QStringLiteral("Kilimanjaro")).gender, QString(""));
}

void TestWelfare::houseRefusals()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY(!db.saveDormitory(house(QStringLiteral("  ")), &error));
    QCOMPARE(error, QStringLiteral("House / Dormitory name is required."));
    QVERIFY(db.saveDormitory(house(QStringLiteral("Elgon"))));
    QVERIFY(!db.saveDormitory(house(QStringLiteral("Elgon")), &error));
    // The duplicate is turned down by the database's own unique constraint, so the test looks for
    // that word in any letter case and not for a full sentence.
    QVERIFY(error.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive));

    DormitoryRecord ghost = house(QStringLiteral("Ghost"));
    // An id that matches no row marks an edit of a house that has gone. The save must be refused
    // with the shared text for such records, not turned into a new house.
    ghost.id = 404;
    QVERIFY(!db.saveDormitory(ghost, &error));
    QCOMPARE(error, recordGoneText(QStringLiteral("boarding house"), QStringLiteral("Ghost")));
}

void TestWelfare::savingHouseDetailsKeepsItsPoints()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.saveDormitory(house(QStringLiteral("Elgon"))));
    // The edit dialog holds the house as it was read, before an award.
    DormitoryRecord edited = storedHouse(QStringLiteral("Elgon"));
    QVERIFY(db.addHousePoints(edited.id, 25, QStringLiteral("Athletics")));
    edited.matronPatron = QStringLiteral("Mrs Njeri");
    // Stands for the outdated total in the dialog. The save has to write the matron and leave the
    // points alone: if it wrote the whole record, the 25 just awarded would fall back to 0.
    edited.housePoints = 0;
    QVERIFY(db.saveDormitory(edited));
    const DormitoryRecord stored = storedHouse(QStringLiteral("Elgon"));
    QCOMPARE(stored.matronPatron, QStringLiteral("Mrs Njeri"));
    QCOMPARE(stored.housePoints, 25);
}

void TestWelfare::housePoints()
{
    DatabaseManager &db = DatabaseManager::instance();
    DormitoryRecord h = house(QStringLiteral("Elgon"));
    // A new house may bring opening points with it, whereas a later save of its details does not
    // touch them. The award below therefore starts from 10.
    h.housePoints = 10;
    QVERIFY(db.saveDormitory(h));
    QVERIFY(db.addHousePoints(houseId(QStringLiteral("Elgon")), -15, QStringLiteral(" Untidy cubicles ")));
    // 10 - 15 = -5: a total may fall below zero and is not held at 0.
    QCOMPARE(storedHouse(QStringLiteral("Elgon")).housePoints, -5);
    // The reason stays on record with the points and the house.
    AuditLogRecord entry = db.auditEntries(1).value(0);
    QCOMPARE(entry.action, QStringLiteral("HOUSE_POINTS"));
    QCOMPARE(entry.details, QStringLiteral("Elgon: -15 points (Untidy cubicles)"));
    QVERIFY(db.addHousePoints(houseId(QStringLiteral("Elgon")), 20, QString()));
    // A gain is written with its plus sign, and an empty reason is spelled out so that the entry
    // does not end in empty brackets.
    QCOMPARE(db.auditEntries(1).value(0).details, QStringLiteral("Elgon: +20 points (no reason given)"));

    // Counted before the failing award, so the comparison further down shows that an unknown house
    // adds no audit entry.
    const int entries = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
    QString error;
    QVERIFY(!db.addHousePoints(999, 5, QStringLiteral("Ghost"), &error));
    QCOMPARE(error, QStringLiteral("House / Dormitory not found."));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), entries);
    // After the entries written above, the audit log must still verify as an unbroken chain.
    int verified = 0;
    QVERIFY(db.verifyAuditChain(&verified, nullptr));
}

void TestWelfare::bedsHoldTheirCapacityAndMoveLearnersOnTheUsersWord()
{
    DatabaseManager &db = DatabaseManager::instance();
    DormitoryRecord girls = house(QStringLiteral("Elgon"), 1);
    girls.gender = QStringLiteral("Girls");
    QVERIFY(db.saveDormitory(girls));
    // Saving the same variable again adds a second house, because its id was never filled in.
    // Elgon gets one bed and Kenya two, both for girls.
    girls.houseName = QStringLiteral("Kenya");
    girls.bedCapacity = 2;
    QVERIFY(db.saveDormitory(girls));
    const int elgon = houseId(QStringLiteral("Elgon"));
    const int kenya = houseId(QStringLiteral("Kenya"));
    const int second = test::insertLearner(
        QStringLiteral("ADM-0013"), QString(), QStringLiteral("Grade 4"), QStringLiteral("Boarding"));
    // Gives the first learner the spelling Boarder while the second has Boarding, so the test
    // covers both words that count as residence.
    test::execOrFail(
        QStringLiteral("UPDATE students SET boarding_status = 'Boarder' WHERE id = ?"), {learner});
    QVERIFY(db.assignDormBed(learner, elgon, QStringLiteral(" C1 "), QStringLiteral("B1")));
    // Once two learners shared one bed of a one-bed house: the house is full.
    QString error;
    // The second learner asks for bed B2, which nobody holds, and is still refused: what counts is
    // the one bed of capacity, not whether the label is free.
    QVERIFY(!db.assignDormBed(second, elgon, QStringLiteral("C1"), QStringLiteral("B2"), &error));
    QVERIFY2(error.contains(QStringLiteral("Elgon is full")), qPrintable(error));
    QVERIFY(db.assignDormBed(second, kenya, QStringLiteral("C1"), QStringLiteral("B1")));
    QCOMPARE(storedHouse(QStringLiteral("Elgon")).occupiedBeds, 1);

    // Moved only on the user's word, in the learner's own row.
    const int rowId = db.dormAllocations().first().id; // Elgon's: the learner's
    // Carries the consent between the two calls. The refused call fills in the place the learner
    // holds now, and the next call has to hand it back as the one being replaced.
    PlaceHolding holding;
    QVERIFY(!db.assignDormBed(learner, kenya, QStringLiteral("C9"), QStringLiteral("B9"),
        DatabaseManager::BedBoarding::AsRecorded, &error, &holding));
    QVERIFY2(error.contains(QStringLiteral("Elgon, cubicle C1, bed B1")), qPrintable(error));
    // This assignment is the user's yes. It names the exact place that was reported, and without
    // it the same call would be refused again.
    holding.replacing = holding.standing;
    QVERIFY(db.assignDormBed(learner, kenya, QStringLiteral("C9"), QStringLiteral("B9"),
        DatabaseManager::BedBoarding::AsRecorded, &error, &holding));
    QCOMPARE(storedHouse(QStringLiteral("Elgon")).occupiedBeds, 0);
    const QList<DormAllocationRecord> beds = db.dormAllocations();
    QCOMPARE(beds.size(), 2);
    // The list ends with the learner's new bed, Kenya C9, after the second learner's C1 in the
    // same house. The unchanged row id shows that the bed was changed in place and not deleted and
    // added.
    QCOMPARE(beds.last().houseName, QStringLiteral("Kenya"));
    QCOMPARE(beds.last().studentId, learner);
    QCOMPARE(beds.last().id, rowId);
    QCOMPARE(beds.last().assignedAt, QStringLiteral("2026-03-14"));
    QCOMPARE(beds.first().cubicle, QStringLiteral("C1"));
}

void TestWelfare::bedRefusal()
{
    QString error;
    // House 0 means that none was chosen and has its own message. House 77 is a choice that
    // matches no row, where the test asks for an error but leaves the wording open.
    QVERIFY(!DatabaseManager::instance().assignDormBed(learner, 0, QString(), QString(), &error));
    QCOMPARE(error, QStringLiteral("Select both a learner and a dormitory house."));
    QVERIFY(!DatabaseManager::instance().assignDormBed(learner, 77, QString(), QString(), &error));
    QVERIFY(!error.isEmpty());
}

// The gender is understood as a word or an initial and in any letter case used here: Female, F,
// Male, male, M. Without a gender a single-sex house is refused, since the match cannot be judged.
// Each house is called Elgon, and the house column holds its gender.
void TestWelfare::bedOnlyForBoardersOfTheHousesGender_data()
{
    QTest::addColumn<QString>("gender");
    QTest::addColumn<QString>("residency");
    QTest::addColumn<QString>("house");
    QTest::addColumn<bool>("recordAsBoarder");
    QTest::addColumn<QString>("error"); // empty: the bed is given
    QTest::newRow("girl, girls' house") << "Female"
                                        << "Boarding"
                                        << "Girls" << false << "";
    QTest::newRow("boy by initial, boys' house") << "M"
                                                 << "Boarding"
                                                 << "Boys" << false << "";
    QTest::newRow("boy, mixed house") << "Male"
                                      << "Boarder"
                                      << "Mixed" << false << "";
    QTest::newRow("girl, boys' house")
        << "F"
        << "Boarding"
        << "Boys" << false
        << "Chebet Kiprop is a girl; Elgon is a boys' house. Choose a girls' or mixed house.";
    // Asks for the learner to be recorded as a boarder as well, to show that this does not get
    // round the gender rule.
    QTest::newRow("boy, girls' house")
        << "male"
        << "Boarding"
        << "Girls" << true
        << "Chebet Kiprop is a boy; Elgon is a girls' house. Choose a boys' or mixed house.";
    QTest::newRow("no gender, girls' house")
        << ""
        << "Boarding"
        << "Girls" << false
        << "Chebet Kiprop has no gender recorded: record it before giving a bed in Elgon, a girls' house.";
    QTest::newRow("day scholar")
        << "Female"
        << "Day Scholar"
        << "Mixed" << false
        << "Chebet Kiprop is a day scholar: a bed goes only to a boarder. Record the "
           "learner as a boarder first.";
    // The same request succeeds for a day scholar whose gender fits the house. This is the row in
    // which the learner's residency changes.
    QTest::newRow("day scholar recorded as boarder") << "Female"
                                                     << "Day"
                                                     << "Girls" << true << "";
}

void TestWelfare::bedOnlyForBoardersOfTheHousesGender()
{
    QFETCH(QString, gender);
    QFETCH(QString, residency);
    QFETCH(QString, house);
    QFETCH(bool, recordAsBoarder);
    QFETCH(QString, error);
    DatabaseManager &db = DatabaseManager::instance();
    // The leading :: is needed because QFETCH has declared a local QString named house, which
    // hides the helper function of that name.
    DormitoryRecord elgon = ::house(QStringLiteral("Elgon"));
    elgon.gender = house;
    QVERIFY(db.saveDormitory(elgon));
    // Written straight to the table, so the residency spelling under test is stored exactly as the
    // row gives it.
    test::execOrFail(QStringLiteral("UPDATE students SET gender = ?, boarding_status = ? WHERE id = ?"),
        {gender, residency, learner});
    // Taken after the house is saved and the learner prepared, so the difference at the end comes
    // from assignDormBed() alone.
    const int entries = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
    QString reason;
    const bool given = db.assignDormBed(learner, houseId(QStringLiteral("Elgon")), QStringLiteral("C1"),
        QStringLiteral("B1"),
        recordAsBoarder ? DatabaseManager::BedBoarding::RecordAsBoarder
                        : DatabaseManager::BedBoarding::AsRecorded,
        &reason);
    QCOMPARE(reason, error);
    // An empty expected error means that the bed is given, so the return value and the text must
    // agree.
    QCOMPARE(given, error.isEmpty());
    QCOMPARE(db.dormAllocations().size(), given ? 1 : 0);
    // A refusal changes nothing; a day scholar recorded as a boarder is one
    // from then on, with the change on record.
    const bool converted = given && !residency.contains(QStringLiteral("Board"));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT boarding_status FROM students WHERE id = ?"), {learner})
                 .toString(),
        converted ? QStringLiteral("Boarding") : residency);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(),
        entries + (converted ? 1 : 0));
}

// Each row leaves out one required value. Both failures of a register share one message, which
// names the two things it needs.
void TestWelfare::registerRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withLearner");
    QTest::addColumn<QString>("message");
    QTest::newRow("sickbay, blank symptoms")
        << "sickbay" << true << "Learner and presenting symptoms are required.";
    QTest::newRow("sickbay, no learner")
        << "sickbay" << false << "Learner and presenting symptoms are required.";
    QTest::newRow("discipline, blank description")
        << "discipline" << true << "Learner and incident description are required.";
    QTest::newRow("certificate, no learner")
        << "certificate" << false << "Learner and collector full name are required.";
    QTest::newRow("certificate, blank collector")
        << "certificate" << true << "Learner and collector full name are required.";
}

void TestWelfare::registerRefusals()
{
    QFETCH(QString, kind);
    QFETCH(bool, withLearner);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    const int id = withLearner ? learner : 0;
    // Exactly one value is wrong per row: with a learner the text is three blanks, and without one
    // the text is filled in. A refusal therefore cannot be put down to the other field.
    const QString blank = withLearner ? QStringLiteral("   ") : QStringLiteral("something");
    QString error;
    // Starts as true so that the test passes only on a refusal actually returned by one of the
    // calls below.
    bool ok = true;
    if (kind == QLatin1String("sickbay")) {
        SickbayVisitRecord v;
        v.studentId = id;
        v.symptoms = blank;
        ok = db.recordSickbayVisit(v, &error);
    } else if (kind == QLatin1String("discipline")) {
        DisciplineCaseRecord c;
        c.studentId = id;
        c.description = blank;
        ok = db.recordDisciplineCase(c, &error);
    } else {
        CertificateCollectionRecord h;
        h.studentId = id;
        h.collectedBy = blank;
        ok = db.recordCertificateCollection(h, &error);
    }
    QVERIFY(!ok);
    QCOMPARE(error, message);
}

void TestWelfare::sickbayDefaultsAndRecorder_data()
{
    QTest::addColumn<QString>("signedIn");
    QTest::addColumn<QString>("recorder");
    QTest::newRow("nobody signed in") << ""
                                      << "School Nurse / Matron";
    QTest::newRow("nurse signed in") << "Nurse Faith"
                                     << "Nurse Faith";
}

// Both rows sign in the same account and differ in its full name. With an empty name the visit is
// recorded under the general title, not under the username.
void TestWelfare::sickbayDefaultsAndRecorder()
{
    QFETCH(QString, signedIn);
    QFETCH(QString, recorder);
    DatabaseManager &db = DatabaseManager::instance();
    UserAccount user;
    user.username = QStringLiteral("nurse");
    user.fullName = signedIn;
    // The sickbay is the welfare page's: a role that opens it.
    user.role = QStringLiteral("School Nurse");
    orvanta::test::signInAccount(user);
    SickbayVisitRecord v;
    v.studentId = learner;
    v.symptoms = QStringLiteral("  fever ");
    // An emptied status is replaced by Treated when the visit is saved.
    v.status.clear();
    QString error;
    QVERIFY2(db.recordSickbayVisit(v, &error), qPrintable(error));
    // The list is filtered by learner and the database is new, so the first row is the visit just
    // recorded. The admission number in it comes from the learner, since the test never set it on
    // the visit.
    const SickbayVisitRecord stored = db.sickbayVisits(learner).first();
    QCOMPARE(stored.symptoms, QStringLiteral("fever"));
    QCOMPARE(stored.visitDate, QStringLiteral("2026-03-14"));
    QCOMPARE(stored.status, QStringLiteral("Treated"));
    QCOMPARE(stored.recordedBy, recorder);
    QCOMPARE(stored.referredHospital, false);
    QCOMPARE(stored.admissionNo, QStringLiteral("ADM-0012"));
    const AuditLogRecord entry = db.auditEntries(1).value(0);
    QCOMPARE(entry.action, QStringLiteral("SICKBAY_VISIT"));
    QCOMPARE(entry.details, QStringLiteral("Chebet Kiprop (ADM-0012) treated: fever"));
}

void TestWelfare::sickbayVisitIdAndNotifiedFlag()
{
    DatabaseManager &db = DatabaseManager::instance();
    SickbayVisitRecord v;
    v.studentId = learner;
    v.symptoms = QStringLiteral("Headache");
    int first = 0;
    int second = 0;
    // The same record is saved twice on purpose: each call adds a visit of its own and returns its
    // id through the last argument.
    QVERIFY(db.recordSickbayVisit(v, nullptr, &first));
    QVERIFY(db.recordSickbayVisit(v, nullptr, &second));
    QVERIFY(first > 0 && second > first);
    QCOMPARE(db.sickbayVisits(0).value(0).id, second);

    // An SMS's outcome settles a visit marked "may have been delivered"
    // before its send, and no other.
    QVERIFY(!db.markSickbayVisitNotified(second));
    QVERIFY(db.markSickbayVisitNoticeUnconfirmed(second));
    QVERIFY(db.markSickbayVisitNotified(second));
    const QList<SickbayVisitRecord> visits = db.sickbayVisits(0);
    QCOMPARE(visits.value(0).parentNotified, true);
    // The earlier visit, second in a list with the newest first, keeps its flag unset, so the mark
    // reached just the visit whose id was passed.
    QCOMPARE(visits.value(1).parentNotified, false);

    QString error;
    // With two visits stored, an id 100 beyond the newest matches none. This is reported as an
    // error and not passed over as an update of nothing.
    QVERIFY(!db.markSickbayVisitNotified(second + 100, &error));
    QCOMPARE(error, QStringLiteral("Sickbay visit not found."));
}

void TestWelfare::disciplineDefaultsAndAudit()
{
    DatabaseManager &db = DatabaseManager::instance();
    DisciplineCaseRecord c;
    c.studentId = learner;
    c.description = QStringLiteral("Late return from exeat");
    // Emptying both fields makes the save supply them: Minor for the severity and Open for the
    // status. The category is left as the record type sets it and comes back as Conduct.
    c.severity.clear();
    c.status.clear();
    QVERIFY(db.recordDisciplineCase(c));
    const DisciplineCaseRecord stored = db.disciplineCases(0).first();
    QCOMPARE(stored.category, QStringLiteral("Conduct"));
    QCOMPARE(stored.severity, QStringLiteral("Minor"));
    QCOMPARE(stored.status, QStringLiteral("Open"));
    QCOMPARE(stored.recordedBy, QStringLiteral("Deputy Principal"));
    QCOMPARE(stored.incidentDate, QStringLiteral("2026-03-14"));
    QCOMPARE(db.auditEntries(1).value(0).details, QStringLiteral("Chebet Kiprop (ADM-0012) (): "));
}

void TestWelfare::disciplineStatusUpdates()
{
    DatabaseManager &db = DatabaseManager::instance();
    DisciplineCaseRecord c;
    c.studentId = learner;
    c.description = QStringLiteral("Fight");
    c.actionTaken = QStringLiteral("Counselling");
    QVERIFY(db.recordDisciplineCase(c));
    const int id = db.disciplineCases(learner).first().id;
    // An empty action means leave it as it is, so Counselling survives this update, while the
    // status is stored without its blanks. The later call with "Two weeks" replaces the text.
    QVERIFY(db.updateDisciplineStatus(id, QStringLiteral(" Resolved "), QString()));
    DisciplineCaseRecord stored = db.disciplineCases(learner).first();
    QCOMPARE(stored.status, QStringLiteral("Resolved"));
    QCOMPARE(stored.actionTaken, QStringLiteral("Counselling"));
    QVERIFY(db.updateDisciplineStatus(id, QStringLiteral("Suspended"), QStringLiteral("Two weeks")));
    QCOMPARE(db.disciplineCases(learner).first().actionTaken, QStringLiteral("Two weeks"));

    QString error;
    QVERIFY(!db.updateDisciplineStatus(id + 100, QStringLiteral("Resolved"), QString(), &error));
    QCOMPARE(error, QStringLiteral("Discipline case not found."));
}

// The desk opens a case that reads Open and Warned, and a phone updates it before the desk saves.
// A field the desk left as it was read takes the phone's value. A field both changed is refused
// once, by name. The status and action columns hold what the case must read at the end.
void TestWelfare::disciplineStatusFormKeepsAPhonesUpdate_data()
{
    QTest::addColumn<QString>("phoneStatus");
    QTest::addColumn<QString>("phoneAction"); // empty: the phone left the action
    QTest::addColumn<QString>("deskStatus");
    QTest::addColumn<QString>("deskAction");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("refused"); // the field named, empty when saved at once
    // The desk changed only the status, which the phone changed too: the
    // status is refused, named; the phone's action text stays through the
    // desk's second save.
    QTest::newRow("phone updated, desk changed the status") << "Suspended"
                                                            << "Suspended 3 days; parents summoned"
                                                            << "Under Review"
                                                            << "Warned"
                                                            << "Under Review"
                                                            << "Suspended 3 days; parents summoned"
                                                            << "status";
    // The phone changed only the status, the desk only the action: both stay.
    QTest::newRow("phone changed the status, desk the action") << "Suspended" << QString() << "Open"
                                                               << "Warned again"
                                                               << "Suspended"
                                                               << "Warned again" << QString();
    // A status off the desk's list is kept when only the action is edited.
    QTest::newRow("status off the list kept") << "Expelled" << QString() << "Expelled"
                                              << "Board hearing held"
                                              << "Expelled"
                                              << "Board hearing held" << QString();
}

// Three versions are in play: the case as the desk read it, the case as the phone left it and the
// values the desk sends. Saving compares them field by field, so the test must keep the first one
// out of date where a conflict is wanted.
void TestWelfare::disciplineStatusFormKeepsAPhonesUpdate()
{
    QFETCH(QString, phoneStatus);
    QFETCH(QString, phoneAction);
    QFETCH(QString, deskStatus);
    QFETCH(QString, deskAction);
    QFETCH(QString, status);
    QFETCH(QString, action);
    QFETCH(QString, refused);
    DatabaseManager &db = DatabaseManager::instance();
    DisciplineCaseRecord c;
    c.studentId = learner;
    c.description = QStringLiteral("Fight");
    c.actionTaken = QStringLiteral("Warned");
    QVERIFY(db.recordDisciplineCase(c));
    DisciplineCaseRecord read = db.disciplineCases(learner).first();
    // In this row the desk reads the case after the phone's update, so Expelled is already the
    // status it holds and nothing conflicts. In the other rows read is deliberately not refreshed
    // and still says Open.
    if (phoneStatus == QLatin1String("Expelled")) {
        QVERIFY(db.updateDisciplineStatus(read.id, phoneStatus, QString()));
        read = db.disciplineCases(learner).first();
    } else {
        QVERIFY(db.updateDisciplineStatus(read.id, phoneStatus, phoneAction));
    }
    // Built once and passed to both saves, because the refused save brings it up to date. A new
    // one made from read would still hold the old status, and the second save would be refused
    // like the first.
    FormRead<DisciplineCaseRecord> asRead(read);
    QString error;
    // The refused column doubles as the expected result: empty means that the first save must
    // succeed.
    QCOMPARE(db.saveDisciplineStatusEdit(read.id, asRead, deskStatus, deskAction, &error), refused.isEmpty());
    if (!refused.isEmpty()) {
        QVERIFY2(error.startsWith(QStringLiteral("The %1 of the discipline case").arg(refused)),
            qPrintable(error));
        // Learned: the second save writes what the desk typed, knowingly.
        QVERIFY2(
            db.saveDisciplineStatusEdit(read.id, asRead, deskStatus, deskAction, &error), qPrintable(error));
        // The second save sent Under Review and Warned. The status is overwritten, but Warned is
        // what the desk had read and not a change, so the phone's longer text stays.
        QCOMPARE(db.disciplineCases(learner).first().status, status);
        QCOMPARE(db.disciplineCases(learner).first().actionTaken, action);
        return;
    }
    const DisciplineCaseRecord stored = db.disciplineCases(learner).first();
    QCOMPARE(stored.status, status);
    QCOMPARE(stored.actionTaken, action);
}

// Certificate type, issuer and date are left out, so the stored row shows their defaults.
// Collector and identity number are given, and both must appear in the audit text.
void TestWelfare::certificateDefaultsAndAudit()
{
    DatabaseManager &db = DatabaseManager::instance();
    CertificateCollectionRecord h;
    h.studentId = learner;
    h.collectedBy = QStringLiteral("Mary Kiprop");
    h.collectorIdNo = QStringLiteral("12345678");
    QVERIFY(db.recordCertificateCollection(h));
    const CertificateCollectionRecord stored = db.certificateCollections(learner).first();
    QCOMPARE(stored.certType, QStringLiteral("KCSE Certificate"));
    QCOMPARE(stored.issuedBy, QStringLiteral("Principal"));
    QCOMPARE(stored.collectionDate, QStringLiteral("2026-03-14"));
    QCOMPARE(db.auditEntries(1).value(0).details,
        QStringLiteral("Chebet Kiprop (ADM-0012)  () collected by Mary Kiprop (ID 12345678)"));
}

void TestWelfare::registersListNewest200()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int other = test::insertLearner(QStringLiteral("ADM-0099"));
    // One transaction around the 210 inserts spares the database a commit for each row.
    QVERIFY(test::execSql(QStringLiteral("BEGIN")));
    for (int i = 0; i < 210; ++i) {
        // Odd numbers go to the other learner and even ones to this one, which makes 105 visits
        // each. They share one date, so the newest can be told only by the order in which they
        // were added.
        QVERIFY(test::execSql(QStringLiteral("INSERT INTO sickbay_visits (student_id, visit_date, symptoms) "
                                             "VALUES (?, '2026-03-01', ?)"),
            {i % 2 ? other : learner, QString::number(i)}));
    }
    QVERIFY(test::execSql(QStringLiteral("COMMIT")));
    const QList<SickbayVisitRecord> all = db.sickbayVisits(0);
    // 210 visits are stored and the list stops at 200, keeping the most recent, so it starts with
    // number 209.
    QCOMPARE(all.size(), 200);
    QCOMPARE(all.first().symptoms, QStringLiteral("209"));
    // The filter has to come before the limit. Among the newest 200 visits, numbers 10 to 209,
    // this learner has just 100, so limiting first would lose five of the 105.
    QCOMPARE(db.sickbayVisits(learner).size(), 105);
}

void TestWelfare::clubDefaultsAndNames()
{
    DatabaseManager &db = DatabaseManager::instance();
    CocurricularClubRecord club;
    club.clubName = QStringLiteral(" Chess ");
    QVERIFY(db.saveClub(club));
    CocurricularClubRecord stored = db.clubs().first();
    QCOMPARE(stored.clubName, QStringLiteral("Chess"));
    QCOMPARE(stored.category, QStringLiteral("Academic Club"));
    QCOMPARE(stored.meetingDay, QStringLiteral("Thursday 3:30 PM"));
    QCOMPARE(stored.memberCount, 0);

    // The club now has an id, so this is an update: fields emptied in an edit get their defaults
    // back, and the patron is stored beside them.
    stored.category.clear();
    stored.meetingDay.clear();
    stored.patronName = QStringLiteral("Mr Otieno");
    QVERIFY(db.saveClub(stored));
    stored = db.clubs().first();
    QCOMPARE(stored.category, QStringLiteral("Academic Club"));
    QCOMPARE(stored.patronName, QStringLiteral("Mr Otieno"));

    QString error;
    // This record was never given an id, so it counts as a new club. Its name with blanks meets
    // the stored Chess once trimmed, and the message names the holder.
    QVERIFY(!db.saveClub(club, &error));
    QVERIFY2(error.contains(QLatin1String("is already held by \"Chess\"")), qPrintable(error));
    club.clubName = QStringLiteral("  ");
    QVERIFY(!db.saveClub(club, &error));
    QCOMPARE(error, QStringLiteral("Club or sports team name is required."));
    // An id that matches no club makes the save an edit of something that is gone, so it must fail
    // and not add a club.
    stored.id = 321;
    QVERIFY(!db.saveClub(stored, &error));
    QCOMPARE(error, QStringLiteral("Club or sports team not found."));
}

void TestWelfare::enrolmentReplacesWithinTermAndAddsAcrossTerms()
{
    DatabaseManager &db = DatabaseManager::instance();
    CocurricularClubRecord club;
    club.clubName = QStringLiteral("Football");
    QVERIFY(db.saveClub(club));
    const int clubId = db.clubs().first().id;
    // The term is set explicitly because a membership belongs to the learner, the club and the
    // current term together.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    QVERIFY(db.addClubMember(learner, clubId, QStringLiteral("Member"), QString()));
    const int firstId = db.clubMemberships(clubId, 0).first().id;
    // The term's membership is replaced on the user's word, in its own row
    // (INSERT OR REPLACE once deleted it).
    PlaceHolding holding;
    QString error;
    // Refused because the learner already has a place in this club for Term 1. The call reports
    // that membership in holding, and handing it back as the one to replace is what lets the next
    // call through.
    QVERIFY(!db.addClubMember(learner, clubId, QStringLiteral("Captain"), QString(), &error, &holding));
    holding.replacing = holding.standing;
    QVERIFY(db.addClubMember(learner, clubId, QStringLiteral("Captain"), QString(), &error, &holding));
    QList<ClubMembershipRecord> members = db.clubMemberships(clubId, learner);
    QCOMPARE(members.size(), 1);
    QCOMPARE(members.first().roleInClub, QStringLiteral("Captain"));
    QCOMPARE(members.first().id, firstId);
    // Still one member: the change of role replaced the membership and did not add another.
    QCOMPARE(db.clubs().first().memberCount, 1);

    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.addClubMember(learner, clubId, QString(), QString()));
    // The same learner joins again in Term 2 without being asked, since that term has no
    // membership yet. The count adds up memberships over the terms, so one learner makes 2.
    QCOMPARE(db.clubs().first().memberCount, 2);
    QCOMPARE(db.clubMemberships(0, learner).first().term, QStringLiteral("Term 2"));
}

void TestWelfare::enrolmentDefaultsAndRefusal()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Removes both settings so that the enrolment below has to fall back on its own values for the
    // term and the year.
    QVERIFY(test::execSql(
        QStringLiteral("DELETE FROM school_settings WHERE key IN ('current_term', 'academic_year')")));
    CocurricularClubRecord club;
    club.clubName = QStringLiteral("Choir");
    QVERIFY(db.saveClub(club));
    const int clubId = db.clubs().first().id;
    QVERIFY(db.addClubMember(learner, clubId, QString(), QString()));
    // Zero for both club and learner lifts both filters, and the database holds a single
    // membership.
    const ClubMembershipRecord m = db.clubMemberships(0, 0).first();
    QCOMPARE(m.roleInClub, QStringLiteral("Member"));
    QCOMPARE(m.achievement, QStringLiteral("Active"));
    // With no setting stored the term falls back to Term 3. The year read back next is 2026, the
    // same as in the date fixed by init().
    QCOMPARE(m.term, QStringLiteral("Term 3"));
    QCOMPARE(m.academicYear, QStringLiteral("2026"));
    QCOMPARE(m.clubName, QStringLiteral("Choir"));

    QString error;
    QVERIFY(!db.addClubMember(0, clubId, QString(), QString(), &error));
    QCOMPARE(error, QStringLiteral("Valid learner and club are required."));
    // A club id that matches no row gets past the check for missing values and must still fail.
    // The test requires an error text without fixing its wording.
    QVERIFY(!db.addClubMember(learner, clubId + 50, QString(), QString(), &error));
    QVERIFY(!error.isEmpty());
}

// Supplies main() with a QCoreApplication and no graphical session. The .moc include must follow
// the class, whose meta-object code it brings in.
QTEST_GUILESS_MAIN(TestWelfare)
#include "tst_welfare.moc"
