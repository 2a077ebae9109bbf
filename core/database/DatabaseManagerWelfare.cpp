// Boarding houses and beds; transport routes, riders and transport billing.
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolDates.h"

#include "core/database/DataModelPlaces.h"

#include "core/database/EditInOneTransaction.h"
#include "core/database/PersonPresence.h"
#include "core/records/RoleAccess.h"

#include "core/database/FinanceStoreUtil.h"
#include "core/database/SqlUtil.h"
#include "core/database/StandingRow.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace orvanta {

namespace {

// Far above what a term of inter-house competition gives, and far below
// where a house's stored sum, read back as an int, would wrap round.
constexpr int kMaxPointsPerAward = 10000;
// Both signs are bounded, and the type is 64-bit so that a stored sum is compared before it is
// narrowed to int. A sum of 3000000000 cast straight to int would come out as -1294967296, while
// the clamp turns it into 1000000. From zero, a house reaches the bound after 100 awards of the
// largest size.
constexpr qint64 kMaxHousePoints = 1000000;

// Columns are read by position, so the order here must match the SELECT in dormitories(). Column 7
// is not stored anywhere: it is the count worked out by that query's subselect. Adding a column in
// the middle of the SELECT shifts every later index here without any compile error.
DormitoryRecord dormitoryFromRow(const QSqlQuery &q)
{
    DormitoryRecord house;
    house.id = q.value(0).toInt();
    house.houseName = q.value(1).toString();
    house.gender = q.value(2).toString();
    house.bedCapacity = q.value(3).toInt();
    house.matronPatron = q.value(4).toString();
    // A sum stored before points were bounded reads as the nearest bound,
    // not as a wrapped-round number of the other sign.
    house.housePoints = int(std::clamp(q.value(5).toLongLong(), -kMaxHousePoints, kMaxHousePoints));
    house.notes = q.value(6).toString();
    house.occupiedBeds = q.value(7).toInt();
    return house;
}

// Pairs by position with the SELECT in dormAllocations(). Two ids besides the row's own come
// through it, the learner's in column 1 and the house's in column 5, and both are ints, so
// swapping them would compile and go unnoticed.
DormAllocationRecord dormAllocationFromRow(const QSqlQuery &q)
{
    DormAllocationRecord bed;
    bed.id = q.value(0).toInt();
    bed.studentId = q.value(1).toInt();
    bed.admissionNo = q.value(2).toString();
    bed.fullName = q.value(3).toString();
    bed.gradeLevel = q.value(4).toString();
    bed.dormitoryId = q.value(5).toInt();
    bed.houseName = q.value(6).toString();
    bed.cubicle = q.value(7).toString();
    bed.bedNo = q.value(8).toString();
    bed.assignedAt = q.value(9).toString();
    return bed;
}

// Pairs by position with the SELECT in transportRoutes(). A NULL fee reads as 0.0, and the last
// column is the live count of riders rather than a stored value, so it has no place in what
// saveTransportRoute writes.
TransportRouteRecord routeFromRow(const QSqlQuery &q)
{
    TransportRouteRecord route;
    route.id = q.value(0).toInt();
    route.routeName = q.value(1).toString();
    route.vehicleReg = q.value(2).toString();
    route.driverName = q.value(3).toString();
    route.driverPhone = q.value(4).toString();
    route.pickupZones = q.value(5).toString();
    route.termFee = q.value(6).toDouble();
    route.insuranceExpiry = q.value(7).toString();
    route.inspectionExpiry = q.value(8).toString();
    route.status = q.value(9).toString();
    route.activeRiders = q.value(10).toInt();
    return route;
}

// Pairs by position with the SELECT in transportAllocations(). A NULL or 0 in the last column
// reads as a seat given up, which assignTransportRider treats as held by nobody.
TransportAllocationRecord riderFromRow(const QSqlQuery &q)
{
    TransportAllocationRecord rider;
    rider.id = q.value(0).toInt();
    rider.studentId = q.value(1).toInt();
    rider.admissionNo = q.value(2).toString();
    rider.fullName = q.value(3).toString();
    rider.gradeLevel = q.value(4).toString();
    rider.routeId = q.value(5).toInt();
    rider.routeName = q.value(6).toString();
    rider.tripMode = q.value(7).toString();
    rider.stopPoint = q.value(8).toString();
    rider.active = q.value(9).toInt() != 0;
    return rider;
}

// An expiry date as the route form writes it: empty, or a real date in
// yyyy-MM-dd (trimmed, as it is stored).
bool isIsoDateOrEmpty(const QString &text)
{
    // The length test keeps short forms such as 2026-2-3 (eight characters) out, whatever the
    // parser would make of them. The parser then refuses text of the right length that is no day
    // of the calendar, such as 2026-02-30.
    const QString date = text.trimmed();
    return date.isEmpty()
        || (date.size() == 10 && QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid());
}

} // namespace

// ---- Boarding houses and beds ---------------------------------------------

QList<DormitoryRecord> DatabaseManager::dormitories() const
{
    // An empty list means either that there are no houses or that the read failed, as no error is
    // handed back. saveDormitory looks its row up through this list, so a failed read there ends
    // as a refusal to save, not as a write made blind.
    QList<DormitoryRecord> houses;
    QSqlQuery q(db());
    // A bed counts as taken while its learner is active: a graduate's or a
    // transferred learner's allocation stays as the record of the bed they
    // had, and the bed is free for another.
    if (!q.exec(QStringLiteral(
            "SELECT d.id, d.house_name, d.gender, d.bed_capacity, d.matron_patron, "
            "d.house_points, d.notes, (SELECT COUNT(*) FROM dorm_allocations a JOIN students s "
            "ON s.id = a.student_id WHERE a.dormitory_id = d.id AND %1) "
            "FROM dormitories d ORDER BY d.house_name ASC")
                    .arg(presentStatusSql(QStringLiteral("s.status"))))) {
        return houses;
    }
    // A read that breaks off halfway gives an empty list instead of the rows fetched so far, so
    // that a caller does not take part of the houses for all of them.
    if (!forEachRow(q, [&] { houses.append(dormitoryFromRow(q)); }))
        return {};
    return houses;
}

// Adds a house when the id is zero or less and otherwise edits the row with that id. The two ways
// differ: a new house is inserted with all its columns, points included, while an edit goes
// through StandingRow, which compares the given record with the stored one column by column. The
// role check comes first, before anything is read.
bool DatabaseManager::saveDormitory(const DormitoryRecord &house, QString *error)
{
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    if (house.houseName.trimmed().isEmpty()) {
        setError(error, QStringLiteral("House / Dormitory name is required."));
        return false;
    }
    // A capacity left as it stands is written back as it is (an empty house
    // another program stored at 0 beds); one given is at least one bed.
    StandingRow<DormitoryRecord> standing;
    // The row looked up may not be there any more, if the house was deleted while a form was open.
    // Comparing its id with the one asked for tells a found row from none, and the save then stops
    // instead of adding the house again.
    if (house.id > 0) {
        const DormitoryRecord row = recordWithId(dormitories(), house.id);
        standing = StandingRow<DormitoryRecord>(row, row.id == house.id);
        if (!standing.exists()) {
            setError(error, recordGoneText(QStringLiteral("boarding house"), house.houseName));
            return false;
        }
    }
    const int capacity
        = standing.written(&DormitoryRecord::bedCapacity, house, std::max(1, house.bedCapacity));
    // Only a new house has its points checked here, because the edit below does not write that
    // column. A house whose stored sum lies outside the bound can thus still have its name or
    // notes changed.
    if (house.id <= 0 && (house.housePoints < -kMaxHousePoints || house.housePoints > kMaxHousePoints)) {
        setError(error, QStringLiteral("A house's points stay between -%1 and %1.").arg(kMaxHousePoints));
        return false;
    }
    QSqlQuery q(db());
    if (house.id > 0) {
        // The house's details only: its points move through addHousePoints
        // alone, so editing a house read before an award cannot undo it.
        // Only what differs from what stands is written: a member left keeps
        // the column exactly as it lies in the file.
        using House = DormitoryRecord;
        // Each set() call only ties a column to a member and to the value to store; the database
        // is first touched by write() at the end. A new editable column needs its own line here,
        // one in the INSERT, and one in the comparison in saveDormitoryEdit.
        standing.set(
            QStringLiteral("house_name"), &House::houseName, house, nonNullText(house.houseName, true));
        standing.set(QStringLiteral("gender"), &House::gender, house, nonNullText(house.gender, true));
        standing.set(QStringLiteral("bed_capacity"), &House::bedCapacity, house, capacity);
        standing.set(QStringLiteral("matron_patron"), &House::matronPatron, house,
            nonNullText(house.matronPatron, true));
        standing.set(QStringLiteral("notes"), &House::notes, house, nonNullText(house.notes, true));
        return standing.write(db(), QStringLiteral("dormitories"), house.id, error);
    } else {
        // The values are bound by position, so the addBindValue calls below must keep the order of
        // this column list.
        q.prepare(QStringLiteral("INSERT INTO dormitories (house_name, gender, bed_capacity, matron_patron, "
                                 "house_points, notes) VALUES (?, ?, ?, ?, ?, ?)"));
        q.addBindValue(nonNullText(house.houseName, true));
        // The fallback to Boys applies to a new house only; an edit stores the gender as given. It
        // matters beyond display, because bedGenderRefusal then turns girls away from the house.
        q.addBindValue(nonNullText(orDefault(house.gender, QStringLiteral("Boys")), true));
        q.addBindValue(capacity);
        q.addBindValue(nonNullText(house.matronPatron, true));
        q.addBindValue(house.housePoints);
        q.addBindValue(nonNullText(house.notes, true));
    }
    if (!execPrepared(q, error))
        return false;
    if (house.id > 0 && q.numRowsAffected() < 1) {
        setError(error, QStringLiteral("House / Dormitory not found."));
        return false;
    }
    return true;
}

// Saves a form's edit without losing what others stored since the form was read. The helper is
// given three steps: fetch the stored house, compare it member by member with what the form first
// read, and save the merged record through saveDormitory, which repeats the role, name and
// capacity checks. A house without an id has nothing stored to compare with, so it goes straight
// to saveDormitory.
bool DatabaseManager::saveDormitoryEdit(
    const DormitoryRecord &house, FormRead<DormitoryRecord> &asRead, QString *error)
{
    if (house.id <= 0)
        return saveDormitory(house, error);
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: nothing comes between.
    return saveEditInOneTransaction(
        database, house, asRead.read.houseName.trimmed(), "boarding house",
        [&] { return recordWithId(dormitories(), house.id); },
        [&](ChangedSinceRead &check, DormitoryRecord &merged, const DormitoryRecord &stored) {
            // House points are left out of the comparison because saveDormitory does not write
            // them for an existing house. An award given while the form was open therefore neither
            // clashes with the edit nor gets overwritten by it.
            check.member(QStringLiteral("name"), &DormitoryRecord::houseName, asRead, merged, stored);
            check.member(
                QStringLiteral("gender allocation"), &DormitoryRecord::gender, asRead, merged, stored);
            check.member(
                QStringLiteral("bed capacity"), &DormitoryRecord::bedCapacity, asRead, merged, stored);
            check.member(QStringLiteral("matron / housemaster"), &DormitoryRecord::matronPatron, asRead,
                merged, stored);
            check.member(QStringLiteral("notes"), &DormitoryRecord::notes, asRead, merged, stored);
        },
        [&](const DormitoryRecord &merged, QString *why) { return saveDormitory(merged, why); }, error);
}

// Adds a signed number to a house's total, so a negative one takes points away. The size of the
// single award is checked before the transaction opens; the house, its new total, the update and
// the log entry all belong to one transaction, and each early return leaves it uncommitted.
bool DatabaseManager::addHousePoints(int houseId, int points, const QString &reason, QString *error)
{
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    if (points < -kMaxPointsPerAward || points > kMaxPointsPerAward) {
        setError(error,
            QStringLiteral("House points must be a whole number from -%1 to %1.").arg(kMaxPointsPerAward));
        return false;
    }
    const QSqlDatabase database = db();
    TransactionGuard guard(database);
    if (!guard.started(error)) {
        return false;
    }
    QString houseName;
    {
        // The inner block ends this query before the update and the commit run, so no open read on
        // the same table is left behind it.
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT house_name, house_points FROM dormitories WHERE id = ?"));
        q.addBindValue(houseId);
        if (!execPrepared(q, error))
            return false;
        if (!q.next()) {
            setError(error, QStringLiteral("House / Dormitory not found."));
            return false;
        }
        houseName = q.value(0).toString();
        // The sum is taken in 64 bits, so it cannot wrap before it is compared. With 999990
        // stored, an award of 10 gives exactly 1000000 and passes, while 11 gives 1000001 and is
        // refused with nothing changed.
        const qint64 total = q.value(1).toLongLong() + points;
        if (total < -kMaxHousePoints || total > kMaxHousePoints) {
            setError(error, QStringLiteral("A house's points stay between -%1 and %1.").arg(kMaxHousePoints));
            return false;
        }
    }
    QSqlQuery q(database);
    // The database adds the points to the column itself instead of being handed the total computed
    // above. The bound was checked inside this same transaction, so it was checked against the
    // value that is being raised.
    q.prepare(QStringLiteral("UPDATE dormitories SET house_points = house_points + ? WHERE id = ?"));
    q.addBindValue(points);
    q.addBindValue(houseId);
    if (!execPrepared(q, error))
        return false;
    // Points move a house's standing in the inter-house competition: who
    // gave them and why stays on record with them.
    const QString why = reason.trimmed();
    // The entry is written before the commit, so a failed entry also drops the points. An award of
    // 5 is logged as "+5 points" and one of -5 as "-5 points", since the number brings its own
    // minus sign.
    if (!logAudit(QStringLiteral("HOUSE_POINTS"),
            QStringLiteral("%1: %2 points (%3)")
                .arg(houseName, (points > 0 ? QStringLiteral("+") : QString()) + QString::number(points),
                    why.isEmpty() ? QStringLiteral("no reason given") : why))) {
        setError(error, QStringLiteral("The activity log could not record the house points."));
        return false;
    }
    return guard.commit(error);
}

// The joins leave out an allocation whose learner or house row does not exist. There is no filter
// on the learner's status, so the beds of learners who left are listed too, and a house may show
// more rows here than the occupied beds counted by dormitories().
QList<DormAllocationRecord> DatabaseManager::dormAllocations() const
{
    QList<DormAllocationRecord> beds;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral(
            "SELECT a.id, s.id, s.admission_no, s.full_name, s.grade_level, d.id, d.house_name, a.cubicle, "
            "a.bed_no, a.assigned_at FROM dorm_allocations a JOIN students s ON s.id = a.student_id "
            "JOIN dormitories d ON d.id = a.dormitory_id ORDER BY d.house_name ASC, a.cubicle ASC, "
            "s.full_name ASC"))) {
        return beds;
    }
    if (!forEachRow(q, [&] { beds.append(dormAllocationFromRow(q)); }))
        return {};
    return beds;
}

namespace {

// A boys' or girls' house takes only learners of its gender; any other house
// (a mixed one) takes both. Genders are read as the registry and its imports
// store them ("Male"/"M", "Female"/"F"). Empty when the house takes the learner.
QString bedGenderRefusal(const QString &learnerName, const QString &learnerGender, const QString &houseName,
    const QString &houseGender)
{
    // The whole word is compared, ignoring case, so "girls" marks a girls' house, while "Mixed" or
    // an empty gender marks neither and lets the learner in before their own gender is looked at.
    // Callers trim both genders first; a trailing space would turn a boys' house into one open to
    // both.
    const bool boysHouse = houseGender.compare(QStringLiteral("Boys"), Qt::CaseInsensitive) == 0;
    const bool girlsHouse = houseGender.compare(QStringLiteral("Girls"), Qt::CaseInsensitive) == 0;
    if (!boysHouse && !girlsHouse)
        return QString();
    // Only the first letter counts, so "male", "M" and "Male" read alike. An empty gender gives a
    // null character, which matches neither letter and leads to the request to record it.
    const QChar initial = learnerGender.isEmpty() ? QChar() : learnerGender.at(0).toUpper();
    const bool boy = initial == QLatin1Char('M');
    const bool girl = initial == QLatin1Char('F');
    if (!boy && !girl) {
        return QStringLiteral("%1 has no gender recorded: record it before giving a bed in %2, a %3 house.")
            .arg(learnerName, houseName, boysHouse ? QStringLiteral("boys'") : QStringLiteral("girls'"));
    }
    // By now exactly one of boy and girl holds, and exactly one of the two house kinds, so a
    // single comparison covers both mismatches. A girl and a boys' house give false against true
    // and are refused; a girl and a girls' house give false against false and pass.
    if (boy != boysHouse) {
        return QStringLiteral("%1 is a %2; %3 is a %4 house. Choose a %5 or mixed house.")
            .arg(learnerName, boy ? QStringLiteral("boy") : QStringLiteral("girl"), houseName,
                boysHouse ? QStringLiteral("boys'") : QStringLiteral("girls'"),
                boy ? QStringLiteral("boys'") : QStringLiteral("girls'"));
    }
    return QString();
}

} // namespace

// Gives the answer of the gender rule ahead of a save, without writing anything. It reads outside
// any transaction of its own, so assignDormBed applies the same rule again to the rows it reads
// itself. An empty result means no objection on gender; it says nothing about whether the bed is
// free.
QString DatabaseManager::dormBedGenderRefusal(int studentId, int houseId) const
{
    QSqlQuery learner(db());
    learner.prepare(QStringLiteral("SELECT full_name, COALESCE(gender, '') FROM students WHERE id = ?"));
    learner.addBindValue(studentId);
    QSqlQuery house(db());
    house.prepare(QStringLiteral("SELECT house_name, COALESCE(gender, '') FROM dormitories WHERE id = ?"));
    house.addBindValue(houseId);
    // What cannot be read is left to the save, which names it.
    if (!learner.exec() || !learner.next() || !house.exec() || !house.next())
        return QString();
    return bedGenderRefusal(learner.value(0).toString(), learner.value(1).toString().trimmed(),
        house.value(0).toString(), house.value(1).toString().trimmed());
}

// The short form for callers who do not offer to change the learner's residency: with AsRecorded,
// a day scholar is refused a bed and the learner's record stays untouched.
bool DatabaseManager::assignDormBed(
    int studentId, int houseId, const QString &cubicle, const QString &bedNo, QString *error)
{
    return assignDormBed(studentId, houseId, cubicle, bedNo, BedBoarding::AsRecorded, error);
}

// Gives a learner a first bed or moves them to another, all in one transaction. The checks run in
// order: role, ids, presence, gender, the bed already held, whether the wanted bed is taken, room
// in the house, residency. Only then is anything written, and a return before the final commit
// leaves nothing behind. The holding argument carries the user's word on replacing a bed the
// learner has.
bool DatabaseManager::assignDormBed(int studentId, int houseId, const QString &cubicle, const QString &bedNo,
    BedBoarding boarding, QString *error, PlaceHolding *holding)
{
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    if (studentId <= 0 || houseId <= 0) {
        setError(error, QStringLiteral("Select both a learner and a dormitory house."));
        return false;
    }
    const QSqlDatabase database = db();
    TransactionGuard guard(database);
    if (!guard.started(error)) {
        return false;
    }
    // The presence check runs inside the transaction, so the learner cannot be marked as gone
    // between this answer and the bed being written.
    const QString absent
        = absenceRefusal(database, PersonKind::Learner, studentId, QStringLiteral("no bed given"));
    if (!absent.isEmpty()) {
        setError(error, absent);
        return false;
    }
    QString learnerName;
    QString learnerGender;
    bool boarder = false;
    {
        QSqlQuery q(database);
        // Any recorded status that contains "board" counts as a boarder, which covers the
        // 'Boarding' written further down. A NULL status becomes empty text, does not match, and
        // makes the learner a day scholar.
        q.prepare(QStringLiteral("SELECT full_name, COALESCE(gender, ''), "
                                 "COALESCE(boarding_status, '') LIKE '%board%' FROM students WHERE id = ?"));
        q.addBindValue(studentId);
        if (!execPrepared(q, error))
            return false;
        if (!q.next()) {
            setError(error, QStringLiteral("Learner not found."));
            return false;
        }
        learnerName = q.value(0).toString();
        learnerGender = q.value(1).toString().trimmed();
        boarder = q.value(2).toBool();
    }
    QString houseName;
    QString houseGender;
    int houseBeds = 0;
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral(
            "SELECT house_name, COALESCE(gender, ''), bed_capacity FROM dormitories WHERE id = ?"));
        q.addBindValue(houseId);
        if (!execPrepared(q, error))
            return false;
        if (!q.next()) {
            setError(error, QStringLiteral("House / Dormitory not found."));
            return false;
        }
        houseName = q.value(0).toString();
        houseGender = q.value(1).toString().trimmed();
        houseBeds = q.value(2).toInt();
    }
    const QString refusal = bedGenderRefusal(learnerName, learnerGender, houseName, houseGender);
    if (!refusal.isEmpty()) {
        setError(error, refusal);
        return false;
    }
    // The bed's place, read in this transaction (which holds the file's
    // write lock from its start): one learner to a bed, no more learners in
    // a house than its beds, and the learner's own bed moved only on the
    // user's word.
    const QString cubicleText = nonNullText(cubicle, true);
    const QString bedText = nonNullText(bedNo, true);
    // The key is built from the bed first and the cubicle second, here and again where the
    // learner's own bed is compared; a different order in one place would make the same bed look
    // like two. The house is not part of the key, so bed 5 of two houses gives one key, and the
    // search for other holders must name the house as well. keyedPlace has to know this table and
    // column, as its result is used directly.
    const Place &bedPlace = *keyedPlace(QStringLiteral("dorm_allocations"), QStringLiteral("bed_key"));
    const QString bedKey = placeKey(bedPlace, {bedText, cubicleText});
    // Words a bed for messages and the log and leaves out blank parts: a house named East with
    // cubicle 2 and bed 5 gives "East, cubicle 2, bed 5", and with no cubicle "East, bed 5".
    const auto bedWords = [](const QString &house, const QString &cube, const QString &bed) {
        QStringList words{house};
        if (!cube.trimmed().isEmpty())
            words << QStringLiteral("cubicle %1").arg(cube.trimmed());
        if (!bed.trimmed().isEmpty())
            words << QStringLiteral("bed %1").arg(bed.trimmed());
        return words.join(QStringLiteral(", "));
    };
    // Zero means the learner has no allocation yet. The value steers the rest of the method: it
    // keeps the learner's own row out of the searches below, chooses between UPDATE and INSERT,
    // and is the id the UPDATE binds.
    int ownRow = 0;
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT a.id, a.dormitory_id, d.house_name, a.cubicle, a.bed_no, "
                                 "a.assigned_at FROM dorm_allocations a JOIN dormitories d ON "
                                 "d.id = a.dormitory_id WHERE a.student_id = ?"));
        q.addBindValue(studentId);
        if (!execPrepared(q, error))
            return false;
        if (q.next()) {
            ownRow = q.value(0).toInt();
            const int ownHouse = q.value(1).toInt();
            const QString ownCubicle = q.value(3).toString();
            const QString ownBed = q.value(4).toString();
            // The bed the learner holds already: nothing to move.
            if (ownHouse == houseId && placeKey(bedPlace, {ownBed, ownCubicle}) == bedKey)
                return guard.commit(error);
            const QString words
                = QStringLiteral("%1 (given %2)")
                      .arg(bedWords(q.value(2).toString(), ownCubicle, ownBed), q.value(5).toString());
            // The bed held now is passed on as column values and also in words, so that the
            // holding can be matched against what really stands at this moment. If the replacement
            // is not agreed to, the method ends here with the old bed untouched.
            if (!replacesWhatStands(holding,
                    {{QStringLiteral("dormitory_id"), ownHouse}, {QStringLiteral("cubicle"), ownCubicle},
                        {QStringLiteral("bed_no"), ownBed}},
                    words,
                    QStringLiteral("%1 already holds a bed: %2. Nothing was saved.").arg(learnerName, words),
                    error))
                return false;
        }
    }
    {
        QList<qint64> taken;
        if (!rowsAtPlace(
                database, bedPlace, bedKey, {{QStringLiteral("dormitory_id"), houseId}}, &taken, error))
            return false;
        // A learner's own row is no obstacle to their move. For a first bed ownRow is 0, which
        // matches no stored id, so the list stays as it was found.
        taken.removeAll(qint64(ownRow));
        if (!taken.isEmpty()) {
            QSqlQuery q(database);
            q.prepare(QStringLiteral("SELECT student_id, assigned_at FROM dorm_allocations WHERE id = ?"));
            q.addBindValue(taken.constFirst());
            if (!execPrepared(q, error))
                return false;
            // The holder's details serve only the message. If the row cannot be fetched, the text
            // falls back to "another learner" with no date, and the bed is refused all the same.
            const bool read = q.next();
            setError(error,
                QStringLiteral("%1 is held by %2 (given %3). Choose a free bed, or move that learner first. "
                               "Nothing was saved.")
                    .arg(bedWords(houseName, cubicleText, bedText),
                        read ? learnerForEntry(q.value(0).toInt()) : QStringLiteral("another learner"),
                        read ? q.value(1).toString() : QString()));
            return false;
        }
        QSqlQuery q(database);
        // The learner's own row is left out so that a move within a full house works: with 40 beds
        // and 40 rows, one of them the learner's, the count is 39 and the move goes on.
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM dorm_allocations WHERE dormitory_id = ? AND id <> ?"));
        q.addBindValue(houseId);
        q.addBindValue(ownRow);
        if (!execPrepared(q, error) || !q.next())
            return false;
        // The bed being given is not in the count, hence "at least" and not "more than": 39 other
        // rows in a house of 40 beds leave room for one, and 40 do not. A house stored with 0 beds
        // takes nobody, as 0 already reaches its limit.
        if (q.value(0).toInt() >= houseBeds) {
            setError(error,
                QStringLiteral("%1 is full: its %2 bed(s) are all given. Choose another house, or give it "
                               "more beds. Nothing was saved.")
                    .arg(houseName)
                    .arg(houseBeds));
            return false;
        }
    }
    // Residency is looked at last, so a day scholar who asks for a taken bed or a full house hears
    // about that first, and a status is changed only once the bed is known to be available. The
    // change shares the transaction with the bed: if the bed cannot be written, the learner stays
    // a day scholar.
    if (!boarder) {
        if (boarding != BedBoarding::RecordAsBoarder) {
            setError(error,
                QStringLiteral("%1 is a day scholar: a bed goes only to a boarder. Record the learner as a "
                               "boarder first.")
                    .arg(learnerName));
            return false;
        }
        QSqlQuery q(database);
        q.prepare(QStringLiteral("UPDATE students SET boarding_status = 'Boarding' WHERE id = ?"));
        q.addBindValue(studentId);
        if (!execPrepared(q, error))
            return false;
        if (!logAudit(QStringLiteral("STUDENT_UPDATE"),
                QStringLiteral("Recorded %1 as a boarder (bed in %2)").arg(learnerName, houseName))) {
            setError(error, QStringLiteral("The activity log could not record the change of residency."));
            return false;
        }
    }
    // A move, which the user chose, keeps the row; a first bed is added.
    QSqlQuery q(database);
    if (ownRow > 0) {
        q.prepare(QStringLiteral("UPDATE dorm_allocations SET dormitory_id = ?, cubicle = ?, bed_no = ?, "
                                 "assigned_at = ?, bed_key = ? WHERE id = ?"));
    } else {
        q.prepare(QStringLiteral("INSERT INTO dorm_allocations (dormitory_id, cubicle, bed_no, assigned_at, "
                                 "bed_key, student_id) VALUES (?, ?, ?, ?, ?, ?)"));
    }
    // Both statements take their first five values in the same order and differ only in the last,
    // which is the row's id for a move and the learner's id for a first bed. A new column has to
    // go before that last placeholder in both of them.
    q.addBindValue(houseId);
    q.addBindValue(cubicleText);
    q.addBindValue(bedText);
    // A move is dated anew, so the date tells since when the learner has had this bed, not since
    // when they have boarded.
    q.addBindValue(Clock::todayIso());
    // The key is derived from the cubicle and bed number and must be rewritten whenever they are.
    // A row left with its old key would keep the former bed looking taken and the new one looking
    // free.
    q.addBindValue(storedPlaceKey(bedKey));
    q.addBindValue(ownRow > 0 ? ownRow : studentId);
    if (!execPrepared(q, error))
        return false;
    // Only a move gets this entry, and it is written before the commit, so a move that cannot be
    // logged is not made.
    if (ownRow > 0
        && !logAudit(QStringLiteral("DORM_BED_MOVE"),
            QStringLiteral("Moved %1 to %2")
                .arg(learnerForEntry(studentId), bedWords(houseName, cubicleText, bedText)),
            error))
        return false;
    return guard.commit(error);
}

// ---- Transport ------------------------------------------------------------

QList<TransportRouteRecord> DatabaseManager::transportRoutes() const
{
    // The rider count takes seats marked active and does not look at the learner's status, unlike
    // the bed count in dormitories(). As there, a failed read gives an empty list and no error.
    QList<TransportRouteRecord> routes;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral(
            "SELECT r.id, r.route_name, r.vehicle_reg, r.driver_name, r.driver_phone, r.pickup_zones, "
            "r.term_fee, "
            "r.insurance_expiry, r.inspection_expiry, r.status, (SELECT COUNT(*) FROM transport_allocations "
            "a "
            "WHERE a.route_id = r.id AND a.active = 1) FROM transport_routes r ORDER BY r.route_name ASC"))) {
        return routes;
    }
    if (!forEachRow(q, [&] { routes.append(routeFromRow(q)); }))
        return {};
    return routes;
}

// Saves a new route and an edited one along the same path. For a new route the StandingRow stays
// empty, so nothing counts as kept and each value is checked; for an existing one it holds the
// stored row. The checks run from the name to the dates to the fee, and nothing is written until
// the last line.
bool DatabaseManager::saveTransportRoute(const TransportRouteRecord &route, QString *error)
{
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    if (route.routeName.trimmed().isEmpty()) {
        setError(error, QStringLiteral("Bus route name is required."));
        return false;
    }
    // What stands: a value given as it stands (one the form's user left) is
    // written back as it is, unchecked and unrounded.
    using Route = TransportRouteRecord;
    StandingRow<Route> standing;
    if (route.id > 0) {
        const Route row = recordWithId(transportRoutes(), route.id);
        standing = StandingRow<Route>(row, row.id == route.id);
        if (!standing.exists()) {
            setError(error, recordGoneText(QStringLiteral("bus route"), route.routeName));
            return false;
        }
    }
    // The tab reads the expiries as dates to warn of a lapsing insurance or
    // inspection: a date it cannot read would never warn.
    if ((!standing.kept(&Route::insuranceExpiry, route) && !isIsoDateOrEmpty(route.insuranceExpiry))
        || (!standing.kept(&Route::inspectionExpiry, route) && !isIsoDateOrEmpty(route.inspectionExpiry))) {
        setError(error, QStringLiteral("Expiry dates must be written YYYY-MM-DD."));
        return false;
    }
    // A date of the calendar may still be a slip of the year ("2206" for
    // "2026"): an expiry beyond the school's years never warns.
    const auto expiryHolds = [&](QString Route::*member, const QString &what) {
        // Answers true for an expiry that was kept, is empty, or is accepted as a school date. The
        // format test above has already run, so only a well-formed date of the calendar gets this
        // far; 2206-03-01 passes that test and is left for this one. On refusal acceptSchoolDate
        // has filled in the error, so the caller just returns.
        const QString given = (route.*member).trimmed();
        return standing.kept(member, route) || given.isEmpty()
            || acceptSchoolDate(db(), given, DateForm::DayAhead, what, error);
    };
    if (!expiryHolds(&Route::insuranceExpiry, QStringLiteral("The insurance expiry"))
        || !expiryHolds(&Route::inspectionExpiry, QStringLiteral("The inspection expiry")))
        return false;
    // The checked amount is handed back through termFee, and that is what gets stored, not
    // route.termFee. A fee of zero may be saved, for a route that is not charged for;
    // billTransportRoute then refuses to bill it.
    double termFee = 0.0;
    if (!standing.money(&Route::termFee, route, AmountRule::NotNegative, &termFee, error,
            QStringLiteral("The term fee"), true))
        return false;
    // Picks the stored text for a member the user left and the given text otherwise. The outer
    // nonNullText covers whichever of the two comes back, since Qt binds a null QString as SQL
    // NULL and not as empty text.
    const auto text = [&](QString Route::*member, const QString &given) {
        return nonNullText(standing.written(member, route, nonNullText(given, true)));
    };
    // Only what differs from what stands is written: a member left keeps
    // the column exactly as it lies in the file.
    standing.set(
        QStringLiteral("route_name"), &Route::routeName, route, text(&Route::routeName, route.routeName));
    standing.set(
        QStringLiteral("vehicle_reg"), &Route::vehicleReg, route, text(&Route::vehicleReg, route.vehicleReg));
    standing.set(
        QStringLiteral("driver_name"), &Route::driverName, route, text(&Route::driverName, route.driverName));
    standing.set(QStringLiteral("driver_phone"), &Route::driverPhone, route,
        text(&Route::driverPhone, route.driverPhone));
    standing.set(QStringLiteral("pickup_zones"), &Route::pickupZones, route,
        text(&Route::pickupZones, route.pickupZones));
    standing.set(QStringLiteral("term_fee"), &Route::termFee, route, termFee);
    standing.set(QStringLiteral("insurance_expiry"), &Route::insuranceExpiry, route,
        text(&Route::insuranceExpiry, route.insuranceExpiry));
    standing.set(QStringLiteral("inspection_expiry"), &Route::inspectionExpiry, route,
        text(&Route::inspectionExpiry, route.inspectionExpiry));
    standing.set(QStringLiteral("status"), &Route::status, route,
        text(&Route::status, orDefault(route.status, QStringLiteral("Active"))));
    // There is no separate INSERT: the same call adds the route when the id is zero or less and
    // updates the row otherwise.
    if (!standing.write(db(), QStringLiteral("transport_routes"), route.id, error))
        return false;
    return true;
}

// Works as saveDormitoryEdit does for houses: the stored route is fetched, compared with what the
// form first read, and the merged record goes through saveTransportRoute with all its checks. A
// route without an id is new and skips the comparison.
bool DatabaseManager::saveTransportRouteEdit(
    const TransportRouteRecord &route, FormRead<TransportRouteRecord> &asRead, QString *error)
{
    if (route.id <= 0)
        return saveTransportRoute(route, error);
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: nothing comes between.
    return saveEditInOneTransaction(
        database, route, asRead.read.routeName.trimmed(), "bus route",
        [&] { return recordWithId(transportRoutes(), route.id); },
        [&](ChangedSinceRead &check, TransportRouteRecord &merged, const TransportRouteRecord &stored) {
            // The members compared are the ones saveTransportRoute writes. The rider count is left
            // out because it is worked out on each read, and a rider added while the form was open
            // is no conflict with the edit.
            check.member(QStringLiteral("name"), &TransportRouteRecord::routeName, asRead, merged, stored);
            check.member(
                QStringLiteral("bus plate"), &TransportRouteRecord::vehicleReg, asRead, merged, stored);
            check.member(QStringLiteral("driver"), &TransportRouteRecord::driverName, asRead, merged, stored);
            check.member(QStringLiteral("driver's mobile"), &TransportRouteRecord::driverPhone, asRead,
                merged, stored);
            check.member(
                QStringLiteral("pickup stages"), &TransportRouteRecord::pickupZones, asRead, merged, stored);
            check.member(QStringLiteral("term fee"), &TransportRouteRecord::termFee, asRead, merged, stored);
            check.member(QStringLiteral("insurance expiry"), &TransportRouteRecord::insuranceExpiry, asRead,
                merged, stored);
            check.member(QStringLiteral("inspection expiry"), &TransportRouteRecord::inspectionExpiry, asRead,
                merged, stored);
            check.member(QStringLiteral("status"), &TransportRouteRecord::status, asRead, merged, stored);
        },
        [&](const TransportRouteRecord &merged, QString *why) { return saveTransportRoute(merged, why); },
        error);
}

// Seats given up are listed as well, with active set to false, so a caller who wants the present
// riders must filter on that flag.
QList<TransportAllocationRecord> DatabaseManager::transportAllocations() const
{
    QList<TransportAllocationRecord> riders;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral(
            "SELECT a.id, s.id, s.admission_no, s.full_name, s.grade_level, r.id, r.route_name, a.trip_mode, "
            "a.stop_point, a.active FROM transport_allocations a JOIN students s ON s.id = a.student_id "
            "JOIN transport_routes r ON r.id = a.route_id ORDER BY r.route_name ASC, s.full_name ASC"))) {
        return riders;
    }
    if (!forEachRow(q, [&] { riders.append(riderFromRow(q)); }))
        return {};
    return riders;
}

// Gives a learner a seat or moves them to another route, in one transaction. A learner has one row
// at most as far as this method goes: an existing one is rewritten, whether active or given up,
// and only a learner without any gets a new one. Unlike a bed, a seat has no limit on numbers and
// no place that another learner could hold.
bool DatabaseManager::assignTransportRider(int studentId, int routeId, const QString &tripMode,
    const QString &stopPoint, QString *error, PlaceHolding *holding)
{
    if (!actingUserMay(RoleAccess::canUseWelfare, error))
        return false;
    if (studentId <= 0 || routeId <= 0) {
        setError(error, QStringLiteral("Select both a learner and a bus route."));
        return false;
    }
    const QSqlDatabase database = db();
    TransactionGuard guard(database);
    if (!guard.started(error))
        return false;
    const QString absent
        = absenceRefusal(database, PersonKind::Learner, studentId, QStringLiteral("no seat given"));
    if (!absent.isEmpty()) {
        setError(error, absent);
        return false;
    }
    QString routeName;
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT route_name FROM transport_routes WHERE id = ?"));
        q.addBindValue(routeId);
        if (!execPrepared(q, error))
            return false;
        if (!q.next()) {
            setError(error, QStringLiteral("Transport route not found."));
            return false;
        }
        routeName = q.value(0).toString();
    }
    // The default is filled in before the comparison below, so a request with no trip mode matches
    // a stored "Both Ways" and is not taken for a change.
    const QString trip = nonNullText(orDefault(tripMode, QStringLiteral("Both Ways")), true);
    const QString stage = nonNullText(stopPoint, true);
    // The route the rider holds, read in this transaction: moved only on
    // the user's word. A seat given up (a leaver's, at a period close) is
    // held by nobody and is taken again.
    int ownRow = 0;
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral(
            "SELECT a.id, a.route_id, r.route_name, a.trip_mode, a.stop_point, a.active FROM "
            "transport_allocations a JOIN transport_routes r ON r.id = a.route_id WHERE a.student_id = ?"));
        q.addBindValue(studentId);
        if (!execPrepared(q, error))
            return false;
        if (q.next()) {
            ownRow = q.value(0).toInt();
            const int ownRoute = q.value(1).toInt();
            const QString ownTrip = q.value(3).toString();
            const QString ownStage = q.value(4).toString();
            const bool active = q.value(5).toInt() != 0;
            // The same seat counts as already held only while it is active. A seat given up with
            // the same route, trip and stage has to go on to the UPDATE, which sets active back to
            // 1.
            if (active && ownRoute == routeId && ownTrip == trip && ownStage == stage)
                return guard.commit(error);
            const QString words
                = QStringLiteral("%1, stage %2 (%3)")
                      .arg(q.value(2).toString(),
                          ownStage.trimmed().isEmpty() ? QStringLiteral("(none)") : ownStage.trimmed(),
                          ownTrip);
            // The user's word is needed only for a seat in use. For a given-up one the test stops
            // at the first condition, and the row is taken over without a question.
            if (active
                && !replacesWhatStands(holding,
                    {{QStringLiteral("route_id"), ownRoute}, {QStringLiteral("trip_mode"), ownTrip},
                        {QStringLiteral("stop_point"), ownStage}},
                    words,
                    QStringLiteral("%1 already rides %2. Nothing was saved.")
                        .arg(learnerForEntry(studentId), words),
                    error))
                return false;
        }
    }
    QSqlQuery q(database);
    if (ownRow > 0) {
        q.prepare(QStringLiteral("UPDATE transport_allocations SET route_id = ?, trip_mode = ?, "
                                 "stop_point = ?, active = 1 WHERE id = ?"));
    } else {
        q.prepare(
            QStringLiteral("INSERT INTO transport_allocations (route_id, trip_mode, stop_point, active, "
                           "student_id) VALUES (?, ?, ?, 1, ?)"));
    }
    q.addBindValue(routeId);
    q.addBindValue(trip);
    q.addBindValue(stage);
    // As with beds, the last placeholder is the row's id in the UPDATE and the learner's id in the
    // INSERT, while the three values before it are shared.
    q.addBindValue(ownRow > 0 ? ownRow : studentId);
    // The commit is tried only if the write succeeded; otherwise the guard ends uncommitted.
    return execPrepared(q, error) && guard.commit(error);
}

// Writes one invoice for the route's term fee to each active rider who does not hold one yet for
// the term and year, and returns how many were written. The route, fee and riders are read first,
// then the invoices go in under one transaction. Running it again for the same term bills only
// riders who were missed or have joined since.
int DatabaseManager::billTransportRoute(
    int routeId, const QString &term, const QString &academicYear, QString *error, int *failedCount)
{
    // Cleared before the first check so that every early return leaves a defined count behind.
    if (failedCount)
        *failedCount = 0;
    // Refused to a role whose page in the window does not do this, whoever calls.
    if (!actingUserMay(RoleAccess::canBillTransport, error))
        return 0;
    const QSqlDatabase database = db();
    QString routeName;
    double fee = 0.0;
    {
        QSqlQuery q(database);
        q.prepare(QStringLiteral("SELECT route_name, term_fee FROM transport_routes WHERE id = ?"));
        q.addBindValue(routeId);
        if (!execPrepared(q) || !q.next()) {
            setError(error, QStringLiteral("Transport route not found."));
            return 0;
        }
        routeName = q.value(0).toString();
        fee = q.value(1).toDouble();
    }
    // Written as "not greater" so that a value which is not a number is refused too, along with
    // zero, a negative fee and a NULL one, which reads as 0.0.
    if (!(fee > 0)) {
        setError(error, QStringLiteral("Route term fee must be greater than zero."));
        return 0;
    }

    // Term and year are settled once, before the loop, and used both in the search for an earlier
    // invoice and in the new invoice. Trimming matters because that search compares exact text: a
    // term with a trailing space would not match the invoices already stored.
    QString billTerm = term.trimmed();
    if (billTerm.isEmpty())
        billTerm = currentTerm();
    QString billYear = academicYear.trimmed();
    if (billYear.isEmpty())
        billYear = currentAcademicYear();
    const QString votehead = QStringLiteral("Transport (%1)").arg(routeName);
    // The route's reference, not its name, tells whether a rider holds this
    // route's invoice: renaming a route must not bill its riders again.
    const QString reference = QStringLiteral("BUS-%1").arg(routeId);

    // Riders are read whole before the first invoice is written.
    QList<int> riders;
    {
        QSqlQuery q(database);
        q.prepare(
            QStringLiteral("SELECT student_id FROM transport_allocations WHERE route_id = ? AND active = 1"));
        q.addBindValue(routeId);
        if (!execPrepared(q, error)
            || !forEachRow(
                q, [&] { riders.append(q.value(0).toInt()); }, error))
            return 0;
    }

    // One transaction for the run, a savepoint per rider: a rider whose
    // invoice fails is undone alone, and the invoices before and after it
    // stay.
    TransactionGuard run(database);
    if (!run.started(error)) {
        return 0;
    }
    // Riders who left and riders already billed fall into neither count. Of 30 riders, with 2
    // gone, 5 billed earlier and 1 whose invoice fails, billed ends at 22 and failed at 1.
    int billed = 0;
    int failed = 0;
    QString lastFailure;
    QStringList held;
    // Prepared once and bound afresh for each rider. It looks for an invoice with this route's
    // reference in this term and year, and one row is enough to answer.
    QSqlQuery check(database);
    check.prepare(
        QStringLiteral("SELECT 1 FROM fee_transactions WHERE student_id = ? AND tx_type = 'INVOICE' "
                       "AND reference_code = ? AND term = ? AND academic_year = ? LIMIT 1"));
    for (const int studentId : std::as_const(riders)) {
        // A rider who left is held and named, never billed.
        const QString absent
            = absenceRefusal(database, PersonKind::Learner, studentId, QStringLiteral("not billed"));
        if (!absent.isEmpty()) {
            held << absent;
            continue;
        }
        check.addBindValue(studentId);
        check.addBindValue(reference);
        check.addBindValue(billTerm);
        check.addBindValue(billYear);
        // A rider whose check cannot run is skipped rather than risk billing
        // the same term twice.
        if (!execPrepared(check, &lastFailure)) {
            ++failed;
            continue;
        }
        const bool alreadyBilled = check.next();
        // The answer is copied out first and the query then released, so that its open read does
        // not stand in the way of the rider's savepoint, and it is ready for the next rider.
        check.finish();
        if (alreadyBilled)
            continue;

        TransactionGuard rider(database);
        FeeTransactionRecord invoice;
        invoice.studentId = studentId;
        invoice.txType = QStringLiteral("INVOICE");
        invoice.votehead = votehead;
        invoice.paymentMethod = QStringLiteral("Transport Billing");
        invoice.referenceCode = reference;
        invoice.amount = fee;
        invoice.term = billTerm;
        invoice.academicYear = billYear;
        // The order matters: the savepoint must be open before the invoice is written, and it is
        // committed only if the writing succeeded. When either step fails, the guard leaves scope
        // uncommitted at the end of this pass and takes back that rider's invoice alone.
        if (rider.isActive() && writeFeeTransaction(invoice, &lastFailure) && rider.commit(&lastFailure))
            ++billed;
        else
            ++failed;
    }
    // If the whole run cannot be committed, none of the invoices stand, so the method returns 0
    // however many were counted, and failedCount keeps the 0 it was given at the start.
    QString commitError;
    if (!run.commit(&commitError)) {
        setError(error, commitError);
        return 0;
    }
    // The error text is also filled after a run that was committed, to report riders who failed or
    // were held. A caller must judge by the returned count and failedCount, not by whether the
    // text is empty.
    QStringList told;
    // Both values go in through a single arg() call, so a percent sign followed by a digit in the
    // database's error text is not taken for a placeholder.
    if (failed > 0)
        told << QStringLiteral("%1 rider(s) could not be billed. Last error: %2")
                    .arg(QString::number(failed), lastFailure);
    if (!held.isEmpty())
        told << QStringLiteral("%1 rider(s) held: %2").arg(held.size()).arg(held.join(QStringLiteral("; ")));
    if (!told.isEmpty())
        setError(error, told.join(QLatin1Char(' ')));
    if (failedCount)
        *failedCount = failed;
    return billed;
}

} // namespace orvanta
