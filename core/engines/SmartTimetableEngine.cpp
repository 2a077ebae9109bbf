#include "core/engines/SmartTimetableEngine.h"
#include "core/records/PageNames.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolDates.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/records/SubjectMatch.h"

#include <QHash>
#include <QSet>
#include <QTime>

#include <array>
#include <limits>

namespace orvanta {

namespace {

const QString kDefaultWeekLabel = QStringLiteral("Current Week (Term 3)");
const QString kFreePeriodSubject = QStringLiteral("Free Preparation & CBC Marking Period");
// What a rotated duty's occurrence book says until its teacher files an
// entry: anything else in the book was written by someone.
const QString kRotationEntry
    = QStringLiteral("Duty active \u2014 Morning roll call verified; meals & learner safety inspected.");

bool holdsFiledEntry(const TeacherDutyRecord &duty)
{
    const QString entry = duty.occurrenceReport.trimmed();
    return !entry.isEmpty() && entry != kRotationEntry;
}

// "Amina Wanjiru (2. Dining Hall)": the zone by its number and first words,
// its full text being a line long.
QString dutyHolder(const TeacherDutyRecord &duty)
{
    const QString zone = duty.dutyArea.section(QLatin1Char(','), 0, 0).trimmed();
    const QString name = duty.teacherName.trimmed().isEmpty()
        ? QStringLiteral("Teacher #%1").arg(duty.teacherId)
        : duty.teacherName.trimmed();
    return zone.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, zone);
}

// Subject families of the fit rule, tested in this order: the first family
// whose subject words occur in the subject decides which staff words fit it.
struct SubjectFamily
{
    std::array<const char *, 3> subjectWords;
    std::array<const char *, 3> staffWords;
};
const std::array<SubjectFamily, 5> kFamilies = {{
    {{"math", "science", nullptr}, {"stem", "science", "math"}},
    {{"english", "kiswahili", "religious"}, {"language", "kiswahili", "arts"}},
    {{"pre-technical", "computer", nullptr}, {"technical", "digital", "computer"}},
    {{"agriculture", "nutrition", nullptr}, {"agriculture", "science"}},
    {{"creative", "sports", "social"}, {"creative", "sports", "arts"}},
}};

bool containsAny(const QString &text, const std::array<const char *, 3> &words)
{
    for (const char *word : words) {
        if (word && text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// -1 when no family claims the subject: then every teacher fits.
int familyOfSubject(const QString &lowerSubject)
{
    for (int i = 0; i < int(kFamilies.size()); ++i) {
        if (containsAny(lowerSubject, kFamilies[i].subjectWords))
            return i;
    }
    return -1;
}

QString staffFitText(const StaffRecord &teacher)
{
    return (teacher.roleDepartment + QLatin1Char(' ') + teacher.qualification).toLower();
}

bool staffFitsFamily(const QString &lowerStaffText, int family)
{
    return family < 0 || containsAny(lowerStaffText, kFamilies[family].staffWords);
}

bool isFinance(const StaffRecord &member)
{
    return member.roleDepartment.contains(QLatin1String("Finance"), Qt::CaseInsensitive);
}

// Serving teachers: Active and outside Finance, in staff-number order.
QList<StaffRecord> eligibleTeachers(const QList<StaffRecord> &staff)
{
    QList<StaffRecord> result;
    for (const StaffRecord &member : staff) {
        if (member.status == QLatin1String("Active") && !isFinance(member))
            result.append(member);
    }
    return result;
}

// Whether a serving member teaches at all: one who lists teaching subjects,
// whose sign-in account holds a teaching role, or (without an account) whose
// role field names teaching or an academic department. A nurse or a
// storekeeper gets no lessons, whatever the subjects' families would allow.
bool isTeachingMember(const StaffRecord &member, const QHash<int, QString> &accountRoles)
{
    if (!member.teachingSubjects.trimmed().isEmpty())
        return true;
    const auto account = accountRoles.constFind(member.id);
    if (account != accountRoles.constEnd()) {
        const QString role = RoleAccess::normalizedRole(account.value());
        return role.contains(QLatin1String("teacher")) || role.contains(QLatin1String("principal"));
    }
    const QString field = member.roleDepartment.toLower();
    static const char *const teachingWords[] = {"teach", "tutor", "lecturer", "instructor", "principal",
        "deputy", "academic", "h.o.d", "hod", "humanities", "education"};
    for (const char *word : teachingWords) {
        if (field.contains(QLatin1String(word)))
            return true;
    }
    for (const SubjectFamily &family : kFamilies) {
        if (containsAny(field, family.staffWords))
            return true;
    }
    return false;
}

QSqlDatabase connection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

// One curriculum's part of the school's subject catalogue as the generator
// schedules it: the active subjects in catalogue order, each name once, and
// the core ones (before tea) apart from the rest.
struct CurriculumSubjects
{
    QList<SubjectRecord> subjects;
    QStringList core;
    QStringList other;
};

CurriculumSubjects curriculumSubjectsOf(const QString &curriculumId)
{
    CurriculumSubjects result;
    result.subjects = DatabaseManager::instance().curriculumSubjects(curriculumId);
    QStringList names;
    for (const SubjectRecord &subject : std::as_const(result.subjects))
        names.append(subject.name);
    static const char *const coreWords[]
        = {"math", "eng", "sci", "kis", "phys", "chem", "bio", "comp", "ict"};
    for (const QString &name : std::as_const(names)) {
        const QString lower = name.toLower();
        bool isCore = false;
        for (const char *word : coreWords)
            isCore = isCore || lower.contains(QLatin1String(word));
        (isCore ? result.core : result.other).append(name);
    }
    if (result.core.isEmpty())
        result.core = names;
    if (result.other.isEmpty())
        result.other = names;
    return result;
}

// Who teaches what, by one rule for the generator and the relief lessons. A
// member who lists teaching subjects teaches the catalogue subjects they
// name (catalogueSubjectFor) and nothing else; one who
// lists none is judged by department and qualification. Worked out once per
// curriculum met.
class SubjectTeachers
{
public:
    explicit SubjectTeachers(const QList<StaffRecord> &pool)
        : m_pool(pool)
    { }

    const CurriculumSubjects &subjects(const QString &curriculumId)
    {
        return curriculum(curriculumId).subjects;
    }

    bool teaches(int t, const QString &curriculumId, const QString &subject)
    {
        const Curriculum &c = curriculum(curriculumId);
        if (!c.listsSubjects.at(t))
            return SmartTimetableEngine::teacherMatchesSubject(m_pool.at(t), subject);
        return c.taught.at(t).contains(subject);
    }

    // The staff subjects that name no subject of any curriculum met, each
    // with the members who list it, in the order first met.
    QList<QPair<QString, QStringList>> unmatched() const
    {
        QList<QPair<QString, QStringList>> result;
        for (const QString &key : m_unmatchedOrder) {
            const auto it = m_unmatched.constFind(key);
            if (it == m_unmatched.constEnd() || m_matchedSomewhere.contains(key))
                continue;
            result.append(it.value());
        }
        return result;
    }

private:
    struct Curriculum
    {
        CurriculumSubjects subjects;
        QVector<bool> listsSubjects;
        QVector<QSet<QString>> taught;
    };

    Curriculum &curriculum(const QString &curriculumId)
    {
        auto it = m_curricula.find(curriculumId);
        if (it != m_curricula.end())
            return it.value();
        Curriculum c;
        c.subjects = curriculumSubjectsOf(curriculumId);
        c.listsSubjects.resize(m_pool.size());
        c.taught.resize(m_pool.size());
        for (int t = 0; t < m_pool.size(); ++t) {
            for (const QString &part : m_pool.at(t).teachingSubjects.split(QLatin1Char(','))) {
                const QString listed = part.simplified();
                if (listed.isEmpty())
                    continue;
                c.listsSubjects[t] = true;
                const QString key = subjectMatchKey(listed);
                const QString name = catalogueSubjectFor(listed, c.subjects.subjects);
                if (!name.isEmpty()) {
                    c.taught[t].insert(name);
                    m_matchedSomewhere.insert(key);
                    continue;
                }
                auto entry = m_unmatched.find(key);
                if (entry == m_unmatched.end()) {
                    entry = m_unmatched.insert(key, {listed, {}});
                    m_unmatchedOrder.append(key);
                }
                if (!entry->second.contains(m_pool.at(t).fullName))
                    entry->second.append(m_pool.at(t).fullName);
            }
        }
        return m_curricula.insert(curriculumId, c).value();
    }

    QList<StaffRecord> m_pool;
    QHash<QString, Curriculum> m_curricula;
    QHash<QString, QPair<QString, QStringList>> m_unmatched;
    QStringList m_unmatchedOrder;
    QSet<QString> m_matchedSomewhere;
};

// "a, b, c" of the first few names, then how many more.
QString someNames(const QStringList &names)
{
    const int shown = 3;
    if (names.size() <= shown)
        return names.join(QStringLiteral(", "));
    return QStringLiteral("%1 and %2 more")
        .arg(names.mid(0, shown).join(QStringLiteral(", ")), QString::number(names.size() - shown));
}

// What today's lesson status needs of one teacher, read once per call.
struct StatusInputs
{
    QString day;
    QDateTime now;
};

StatusInputs statusInputs()
{
    StatusInputs in;
    in.now = Clock::now();
    const int weekday = in.now.date().dayOfWeek();
    // Saturday and Sunday look ahead to Monday's lessons.
    in.day = weekday >= 1 && weekday <= 5 ? SmartTimetableEngine::weekdays().at(weekday - 1)
                                          : SmartTimetableEngine::weekdays().constFirst();
    return in;
}

QString firstActiveDuty(const QList<TeacherDutyRecord> &duties, int teacherId)
{
    for (const TeacherDutyRecord &duty : duties) {
        if (duty.teacherId == teacherId && duty.status == QLatin1String("Active"))
            return duty.dutyArea;
    }
    return QString();
}

// `lessons` are the teacher's lessons of the day in slot-label (time) order.
TeacherLessonStatus buildStatus(const StaffRecord *teacher, const QList<TimetableSlotRecord> &lessons,
    const QString &dutyArea, const StatusInputs &in)
{
    TeacherLessonStatus status;
    if (teacher) {
        status.teacherId = teacher->id;
        status.teacherName = teacher->fullName;
        status.homeroom = teacher->assignedClass;
    }
    status.day = in.day;
    status.dutyArea = dutyArea;

    const TimetableSlotRecord *taken = nullptr;
    int minutes = 14;
    for (const TimetableSlotRecord &lesson : lessons) {
        const QTime start = QTime::fromString(lesson.slotLabel.left(5), QStringLiteral("HH:mm"));
        if (!start.isValid())
            continue;
        // The lesson's start on the clock `now` is read on (the school's).
        QDateTime startsAt = in.now;
        startsAt.setTime(start);
        const qint64 m = in.now.secsTo(startsAt) / 60;
        // A lesson counts as current until 36 whole minutes after its start.
        if (m >= -35) {
            taken = &lesson;
            minutes = int(qMax<qint64>(0, m));
            break;
        }
    }
    if ((!taken || taken->subject.isEmpty()) && !lessons.isEmpty()) {
        taken = &lessons.constFirst();
        minutes = 12;
    }
    const auto orDefault
        = [](const QString &value, const QString &fallback) { return value.isEmpty() ? fallback : value; };
    status.nextSubject = orDefault(taken ? taken->subject : QString(), kFreePeriodSubject);
    status.nextGrade = orDefault(taken ? taken->gradeLevel : QString(), status.homeroom);
    status.nextSlot = orDefault(taken ? taken->slotLabel : QString(), QStringLiteral("08:00 - 08:40"));
    status.nextRoom = orDefault(taken ? taken->room : QString(), QStringLiteral("Staffroom"));
    status.minutesUntil = minutes;
    status.hasLesson = taken && !taken->subject.isEmpty();

    const QString role = status.homeroom.isEmpty() ? QStringLiteral("Subject Teacher")
                                                   : QStringLiteral("Class Teacher: %1").arg(status.homeroom);
    const QString dutySuffix
        = dutyArea.isEmpty() ? QString() : QStringLiteral("  |  ON DUTY: %1").arg(dutyArea.left(42));
    status.banner = QStringLiteral("%1 (%2) \u2014 Next: %3 (%4 at %5 in %6)%7")
                        .arg(status.teacherName, role, status.nextSubject, status.nextGrade, status.nextSlot,
                            status.nextRoom, dutySuffix);
    return status;
}

} // namespace

SmartTimetableEngine &SmartTimetableEngine::instance()
{
    static SmartTimetableEngine engine;
    return engine;
}

QStringList SmartTimetableEngine::weekdays()
{
    return {QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
        QStringLiteral("Thursday"), QStringLiteral("Friday")};
}

QStringList SmartTimetableEngine::periodSlots()
{
    return {QStringLiteral("08:00 - 08:40"), QStringLiteral("08:40 - 09:20"), QStringLiteral("09:20 - 10:00"),
        QStringLiteral("10:30 - 11:10"), QStringLiteral("11:10 - 11:50"), QStringLiteral("14:00 - 14:40")};
}

QStringList SmartTimetableEngine::defaultGradeLevels()
{
    const QStringList active = CurriculumCatalog::instance().activeGradeLevels();
    if (!active.isEmpty())
        return active;
    return {QStringLiteral("Grade 9 (KJSEA)"), QStringLiteral("Grade 8 (JSS)"),
        QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Grade 6 (KPSEA)"), QStringLiteral("Grade 5")};
}

QString SmartTimetableEngine::livePeriodKey(const QDateTime &now)
{
    const int weekday = now.date().dayOfWeek();
    if (weekday < 1 || weekday > 5)
        return QString();
    const QTime time = now.time();
    for (const QString &slot : periodSlots()) {
        // "HH:mm - HH:mm": the period runs from its start up to its end.
        const QTime start = QTime::fromString(slot.left(5), QStringLiteral("HH:mm"));
        const QTime end = QTime::fromString(slot.right(5), QStringLiteral("HH:mm"));
        if (start.isValid() && end.isValid() && time >= start && time < end)
            return weekdays().at(weekday - 1) + QLatin1Char('|') + slot;
    }
    return QString();
}

bool SmartTimetableEngine::isLessonLive(const TimetableSlotRecord &lesson, const QDateTime &now)
{
    const QString key = livePeriodKey(now);
    return !key.isEmpty() && key == lesson.dayOfWeek + QLatin1Char('|') + lesson.slotLabel;
}

bool SmartTimetableEngine::teacherMatchesSubject(const StaffRecord &teacher, const QString &subject)
{
    return staffFitsFamily(staffFitText(teacher), familyOfSubject(subject.toLower()));
}

QString SmartTimetableEngine::roomForLesson(const QString &gradeLevel, const QString &subject)
{
    if (subject.contains(QLatin1String("Integrated Science"), Qt::CaseInsensitive))
        return QStringLiteral("STEM Science Lab (%1)").arg(gradeLevel.left(7));
    if (subject.contains(QLatin1String("Pre-Technical"), Qt::CaseInsensitive)
        || subject.contains(QLatin1String("Computer"), Qt::CaseInsensitive))
        return QStringLiteral("ICT & Pre-Tech Lab");
    if (subject.contains(QLatin1String("Agriculture"), Qt::CaseInsensitive))
        return QStringLiteral("Agri & Nutrition Center");
    return QStringLiteral("%1 Homeroom").arg(gradeLevel);
}

int SmartTimetableEngine::generateMasterTimetable(const QStringList &gradeLevels, QString *summary,
    QString *error, const std::function<void(int, int)> &progress)
{
    DatabaseManager &db = DatabaseManager::instance();
    // Refused before anything is written, the teachers' logins included.
    QString refusal;
    if (!db.actingUserMay(RoleAccess::canManageTimetable, &refusal)) {
        if (summary)
            *summary = refusal;
        if (error)
            *error = refusal;
        return 0;
    }
    const QList<StaffRecord> staff = db.staffMembers(QString());
    const QHash<int, QString> accountRoles = db.staffAccountRoles();
    QList<StaffRecord> pool;
    for (const StaffRecord &member : eligibleTeachers(staff)) {
        if (isTeachingMember(member, accountRoles))
            pool.append(member);
    }
    if (pool.isEmpty()) {
        if (summary)
            *summary = QStringLiteral("No active teachers found under %1.")
                           .arg(PageNames::pointer(PageTarget::StaffDirectory));
        return 0;
    }
    // Every pooled teacher can sign in to see their own timetable.
    // A login made one by one would cost a password hash each: seconds for a
    // staff room that never had logins.
    db.ensureTeacherLogins(pool, db.defaultTeacherPassword());

    // The old timetable goes only when the new one is complete: one
    // transaction, and a failure of the store rolls back to what was there.
    const auto failed = [&](const QString &reason) {
        if (summary)
            *summary = QStringLiteral("The master timetable could not be generated: %1 The previous "
                                      "timetable was kept.")
                           .arg(reason);
        if (error)
            *error = reason;
        return 0;
    };
    QStringList grades = gradeLevels;
    if (grades.isEmpty())
        grades = db.gradeLevels();
    if (grades.isEmpty())
        grades = CurriculumCatalog::instance().activeGradeLevels();
    // Only grades with learners are timetabled, the fullest first: a class
    // with no one in it would take lessons, and teachers, from grades that
    // have learners. The grades left out are named in the summary.
    QStringList skipped;
    {
        const QStringList withLearners = db.gradesWithLearners();
        QStringList taught;
        for (const QString &grade : withLearners) {
            if (grades.contains(grade))
                taught.append(grade);
        }
        for (const QString &grade : std::as_const(grades)) {
            if (!taught.contains(grade) && !skipped.contains(grade))
                skipped.append(grade);
        }
        grades = taught;
    }

    if (grades.isEmpty()) {
        // Refused before the old timetable goes: there is no one to teach.
        if (summary)
            *summary = QStringLiteral("No grade has learners yet; the timetable was left as it was.");
        return 0;
    }
    TransactionGuard tx(connection());
    if (!tx.isActive())
        return failed(QStringLiteral("the database could not start a transaction."));
    QString storeError;
    if (!db.clearTimetable(&storeError))
        return failed(storeError);

    CurriculumCatalog &catalog = CurriculumCatalog::instance();
    SubjectTeachers teachers(pool);
    QStringList gradeCurricula;
    for (const QString &grade : std::as_const(grades))
        gradeCurricula.append(catalog.resolveCurriculumId(QString(), grade));

    // What is left of each subject's week in each grade: a subject never
    // gets more lessons than its weekly lessons, and a period no subject may
    // take stays free rather than go to another subject.
    QVector<QHash<QString, int>> remaining(grades.size());
    QVector<QHash<QString, int>> placedOf(grades.size());
    QVector<QString> homeroomGrade(pool.size());
    for (int t = 0; t < pool.size(); ++t) {
        QString grade;
        QString stream;
        DatabaseManager::splitAssignedClass(pool.at(t).assignedClass, &grade, &stream);
        homeroomGrade[t] = grade.toLower();
    }
    for (int g = 0; g < grades.size(); ++g) {
        for (const SubjectRecord &subject : teachers.subjects(gradeCurricula.at(g)).subjects)
            remaining[g].insert(subject.name, std::max(subject.weeklyLessons, 1));
    }

    const QStringList days = weekdays();
    const QStringList periods = periodSlots();
    QVector<int> load(pool.size(), 0);
    for (int d = 0; d < days.size(); ++d) {
        // A subject's lessons spread over the days left: today it may take
        // its share of what is left of its week (five a week, one a day; a
        // day it missed is made up on the next).
        QVector<QHash<QString, int>> todayCap(grades.size());
        QVector<QHash<QString, int>> today(grades.size());
        const int daysLeft = int(days.size()) - d;
        for (int g = 0; g < grades.size(); ++g) {
            for (auto it = remaining[g].cbegin(); it != remaining[g].cend(); ++it)
                todayCap[g].insert(it.key(), (it.value() + daysLeft - 1) / daysLeft);
        }
        for (int p = 0; p < periods.size(); ++p) {
            QSet<int> busy;
            for (int g = 0; g < grades.size(); ++g) {
                const QString &curriculumId = gradeCurricula.at(g);
                const CurriculumSubjects &lists = teachers.subjects(curriculumId);
                const QStringList &preferred = p < 3 ? lists.core : lists.other;
                const QStringList &fallback = p < 3 ? lists.other : lists.core;
                // The rotating subject first, then the grade's other subjects.
                QStringList candidates;
                for (const QStringList *list : {&preferred, &fallback}) {
                    const int n = int(list->size());
                    for (int i = 0; i < n; ++i) {
                        const QString &subject = list->at((d + p + g + i) % n);
                        if (today[g].value(subject) < todayCap[g].value(subject)
                            && !candidates.contains(subject))
                            candidates.append(subject);
                    }
                }
                const QString lowerGrade = grades.at(g).toLower();
                int best = -1;
                QString subject;
                for (const QString &candidate : std::as_const(candidates)) {
                    int bestScore = std::numeric_limits<int>::min();
                    for (int t = 0; t < pool.size(); ++t) {
                        if (busy.contains(t) || !teachers.teaches(t, curriculumId, candidate))
                            continue;
                        int score = -12 * load.at(t);
                        if (p == 0 && homeroomGrade.at(t) == lowerGrade)
                            score += 250;
                        if (score > bestScore) {
                            bestScore = score;
                            best = t;
                        }
                    }
                    if (best >= 0) {
                        subject = candidate;
                        break;
                    }
                }
                if (best < 0)
                    continue;
                TimetableSlotRecord lesson;
                lesson.gradeLevel = grades.at(g);
                lesson.dayOfWeek = days.at(d);
                lesson.slotLabel = periods.at(p);
                lesson.subject = subject;
                lesson.teacherId = pool.at(best).id;
                lesson.room = roomForLesson(grades.at(g), subject);
                // The busy sets rule out a teacher's clash, so a refused save
                // is the store failing: the whole run is undone.
                if (!db.saveTimetableSlot(lesson, &storeError))
                    return failed(storeError);
                busy.insert(best);
                ++load[best];
                --remaining[g][subject];
                ++placedOf[g][subject];
                ++today[g][subject];
            }
            if (progress)
                progress(int(d * periods.size() + p + 1), int(days.size() * periods.size()));
        }
    }
    // The summary counts what the store holds now, grade by grade; the
    // timetable is committed only with its audit entry below.
    QHash<QString, int> storedPerGrade;
    int placed = 0;
    QSet<int> teaching;
    for (const TimetableSlotRecord &lesson : db.allTimetableEntries()) {
        ++storedPerGrade[lesson.gradeLevel];
        ++placed;
        teaching.insert(lesson.teacherId);
    }
    QStringList storedLines;
    // Grades with the same gaps share one line.
    QStringList gapTexts;
    QHash<QString, QStringList> gradesWithGap;
    QStringList listed;
    for (int g = 0; g < grades.size(); ++g) {
        const QString &grade = grades.at(g);
        if (listed.contains(grade))
            continue;
        listed.append(grade);
        const int stored = storedPerGrade.value(grade);
        if (stored > 0)
            storedLines << QStringLiteral("  %1: %2 lessons").arg(grade, QString::number(stored));
        // A subject without a teacher is a gap of its own, named; one whose
        // teachers were all teaching elsewhere says how many it got.
        QStringList untaught;
        QStringList short_;
        for (const SubjectRecord &subject : teachers.subjects(gradeCurricula.at(g)).subjects) {
            const int due = std::max(subject.weeklyLessons, 1);
            const int got = placedOf[g].value(subject.name);
            if (got >= due)
                continue;
            bool anyone = false;
            for (int t = 0; t < pool.size() && !anyone; ++t)
                anyone = teachers.teaches(t, gradeCurricula.at(g), subject.name);
            if (!anyone)
                untaught << subject.name;
            else
                short_ << QStringLiteral("%1 %2 of %3")
                              .arg(subject.name, QString::number(got), QString::number(due));
        }
        QStringList parts;
        if (!untaught.isEmpty())
            parts << QStringLiteral("no teacher for %1").arg(untaught.join(QStringLiteral(", ")));
        if (!short_.isEmpty())
            parts << QStringLiteral("fewer lessons than a week's: %1").arg(short_.join(QStringLiteral(", ")));
        if (parts.isEmpty())
            continue;
        const QString gap = parts.join(QStringLiteral("; "));
        if (!gradesWithGap.contains(gap))
            gapTexts << gap;
        gradesWithGap[gap] << grade;
    }
    QStringList gapLines;
    for (const QString &gap : std::as_const(gapTexts))
        gapLines << QStringLiteral("  %1: %2").arg(gradesWithGap.value(gap).join(QStringLiteral(", ")), gap);
    QStringList unmatchedLines;
    for (const auto &[listedName, members] : teachers.unmatched()) {
        unmatchedLines << QStringLiteral("  \"%1\" (%2 %3: %4)")
                              .arg(listedName, QString::number(members.size()),
                                  members.size() == 1 ? QStringLiteral("member") : QStringLiteral("members"),
                                  someNames(members));
    }
    QString text
        = QStringLiteral("Auto-generated %1 conflict-free lessons for %2 of %3 grades with %4 of %5 teachers "
                         "(0 double-bookings).")
              .arg(placed)
              .arg(storedLines.size())
              .arg(listed.size())
              .arg(teaching.size())
              .arg(pool.size());
    if (!storedLines.isEmpty())
        text += QStringLiteral("\n\nLessons stored per grade:\n") + storedLines.join(QLatin1Char('\n'));
    if (!gapLines.isEmpty())
        text += QStringLiteral("\n\nGaps:\n") + gapLines.join(QLatin1Char('\n'));
    if (!unmatchedLines.isEmpty())
        text += QStringLiteral("\n\nTeaching subjects of staff that name no subject of the catalogue "
                               "(correct them in the staff records):\n")
            + unmatchedLines.join(QLatin1Char('\n'));
    if (!skipped.isEmpty())
        text += QStringLiteral("\n\nGrades left out (no active learners): %1")
                    .arg(skipped.join(QStringLiteral(", ")));
    if (!db.logAudit(QStringLiteral("SMART_TIMETABLE"), text, &storeError) || !tx.commit(&storeError))
        return failed(storeError);
    if (summary)
        *summary = text;
    emit masterTimetableGenerated(placed, text);
    return placed;
}

int SmartTimetableEngine::rotateDutyRoster(const QString &weekLabel, QString *summary, QString *error)
{
    static const char *const zones[] = {
        "1. Morning Assembly, Flag Raising & Main Gate Punctuality/Biometric Check (07:15 - 08:00)",
        "2. Dining Hall, School Meals Tasting/Quality & Tea/Lunch Supervision",
        "3. Games, Clubs, Societies & Co-Curricular Field Supervision (15:30 - 16:45)",
        "4. Sanitation, Class Cleanliness, Parade & Compound Safety Inspection",
        "5. Evening Prep, Boarding Dormitory Roll-Call & Learner Welfare",
    };
    DatabaseManager &db = DatabaseManager::instance();
    QString refusal;
    if (!db.actingUserMay(RoleAccess::canManageTimetable, &refusal)) {
        if (summary)
            *summary = refusal;
        if (error)
            *error = refusal;
        return 0;
    }
    const QList<StaffRecord> teachers = eligibleTeachers(db.staffMembers(QString()));
    if (teachers.isEmpty())
        return 0;

    const QString storedLabel = weekLabel.isEmpty() ? kDefaultWeekLabel : weekLabel;
    const auto failed = [&](const QString &reason) {
        if (summary)
            *summary = QStringLiteral("The Teacher-on-Duty roster for '%1' could not be saved: %2 The roster "
                                      "was left as it was.")
                           .arg(weekLabel, reason);
        if (error)
            *error = reason;
        return 0;
    };
    // Only this week's rows are replaced; earlier weeks keep their
    // occurrence-book entries, and so does a duty of this week whose entry
    // was filed: it keeps its teacher and its zone, read inside the write
    // so an entry filed by another desk up to this moment is kept too. All
    // zones or none.
    TransactionGuard tx(connection());
    if (!tx.isActive())
        return failed(QStringLiteral("the database could not start a transaction."));
    QString storeError;
    QList<TeacherDutyRecord> kept;
    QSet<QString> keptZones;
    for (const TeacherDutyRecord &standing : db.teacherDuties(storedLabel)) {
        if (holdsFiledEntry(standing)) {
            kept << standing;
            keptZones << standing.dutyArea;
        } else if (!db.removeTeacherDuty(standing.id, &storeError)) {
            return failed(storeError);
        }
    }

    const quint32 offset = quint32(qHash(QStringView(weekLabel), 0));
    const quint32 count = quint32(teachers.size());
    int saved = 0;
    QStringList assigned;
    for (quint32 i = 0; i < 5; ++i) {
        TeacherDutyRecord duty;
        duty.dutyArea = QString::fromUtf8(zones[i]);
        if (keptZones.contains(duty.dutyArea))
            continue;
        const StaffRecord &teacher = teachers.at(int(quint32(offset + i) % count));
        duty.teacherId = teacher.id;
        duty.teacherName = teacher.fullName;
        duty.weekLabel = storedLabel;
        duty.dutyDays = QStringLiteral("Monday - Friday");
        duty.occurrenceReport = kRotationEntry;
        duty.status = QStringLiteral("Active");
        if (!db.saveTeacherDuty(duty, &storeError))
            return failed(storeError);
        assigned << dutyHolder(duty);
        ++saved;
    }
    QString text = QStringLiteral(
        "Generated statutory Teacher-on-Duty (TOD) roster for '%1' (%2 duty zones assigned).")
                       .arg(weekLabel, QString::number(saved));
    if (!kept.isEmpty())
        text += QLatin1Char(' ') + filedEntriesKeptText(kept);
    // The activity names who now holds each zone, so a roster redrawn is
    // told apart from the one before it.
    const QString audit = assigned.isEmpty()
        ? text
        : text + QStringLiteral(" Assigned: %1.").arg(assigned.join(QStringLiteral("; ")));
    if (!db.logAudit(QStringLiteral("DUTY_ROSTER_GEN"), audit, &storeError) || !tx.commit(&storeError))
        return failed(storeError);
    saved += int(kept.size());
    if (summary)
        *summary = text;
    emit dutyRosterUpdated();
    return saved;
}

QList<TeacherDutyRecord> SmartTimetableEngine::filedDutyEntries(const QString &weekLabel)
{
    const QString storedLabel = weekLabel.isEmpty() ? kDefaultWeekLabel : weekLabel;
    QList<TeacherDutyRecord> filed;
    for (const TeacherDutyRecord &duty : DatabaseManager::instance().teacherDuties(storedLabel)) {
        if (holdsFiledEntry(duty))
            filed << duty;
    }
    return filed;
}

QString SmartTimetableEngine::filedEntriesKeptText(const QList<TeacherDutyRecord> &filed)
{
    if (filed.isEmpty())
        return QString();
    QStringList holders;
    for (const TeacherDutyRecord &duty : filed)
        holders << dutyHolder(duty);
    return QStringLiteral("%1 filed Occurrence Book %2 kept with %3 duty: %4.")
        .arg(QString::number(filed.size()),
            filed.size() == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
            filed.size() == 1 ? QStringLiteral("its") : QStringLiteral("their"),
            holders.join(QStringLiteral("; ")));
}

QList<ReliefAssignmentRecord> SmartTimetableEngine::assignReliefTeachers(
    int absentTeacherId, const QString &day, const QString &dateIso, const QString &reason, QString *summary)
{
    QList<ReliefAssignmentRecord> result;
    DatabaseManager &db = DatabaseManager::instance();
    QString refusal;
    if (!db.actingUserMay(RoleAccess::canManageTimetable, &refusal)) {
        if (summary)
            *summary = refusal;
        return result;
    }
    // The day is checked once, before any lesson is handed over: a day the
    // store refuses would otherwise count every lesson as "could not be
    // saved" with no word of why.
    const QString date
        = dateIso.trimmed().isEmpty() ? Clock::today().toString(Qt::ISODate) : dateIso.trimmed();
    if (!acceptSchoolDate(connection(), date, DateForm::Day, QStringLiteral("The relief date"), &refusal)) {
        if (summary)
            *summary = refusal;
        return result;
    }
    const QList<StaffRecord> staff = db.staffMembers(QString());
    QString absentName = QStringLiteral("Teacher #%1").arg(absentTeacherId);
    for (const StaffRecord &member : staff) {
        if (member.id == absentTeacherId) {
            absentName = member.fullName;
            break;
        }
    }
    // The generator's rule of who teaches: a nurse or a storekeeper never
    // stands in for a lesson, and a teacher of the lesson's subject comes
    // before any other free teacher.
    const QHash<int, QString> accountRoles = db.staffAccountRoles();
    QList<StaffRecord> candidates;
    for (const StaffRecord &teacher : eligibleTeachers(staff)) {
        if (teacher.id != absentTeacherId && isTeachingMember(teacher, accountRoles))
            candidates.append(teacher);
    }
    if (candidates.isEmpty())
        return result;
    SubjectTeachers subjectTeachers(candidates);
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();

    QHash<QString, QSet<int>> busy;
    QList<TimetableSlotRecord> toRelieve;
    for (const TimetableSlotRecord &entry : db.allTimetableEntries()) {
        if (entry.dayOfWeek.compare(day, Qt::CaseInsensitive) != 0)
            continue;
        busy[entry.slotLabel].insert(entry.teacherId);
        if (entry.teacherId == absentTeacherId)
            toRelieve.append(entry);
    }

    // Each lesson's hand-over stands alone against the others, but all of
    // them stand only with the run's audit entry.
    TransactionGuard batch(connection());
    if (!batch.isActive()) {
        if (summary)
            *summary = QStringLiteral("No relief lessons were assigned: the database could not start a "
                                      "transaction.");
        return result;
    }
    int unsaved = 0;
    for (const TimetableSlotRecord &lesson : qAsConst(toRelieve)) {
        QSet<int> &taken = busy[lesson.slotLabel];
        const QString curriculumId = catalog.resolveCurriculumId(QString(), lesson.gradeLevel);
        const StaffRecord *choice = nullptr;
        for (int c = 0; c < candidates.size(); ++c) {
            const StaffRecord &candidate = candidates.at(c);
            if (taken.contains(candidate.id))
                continue;
            const bool teachesIt = subjectTeachers.teaches(c, curriculumId, lesson.subject);
            if (!choice || teachesIt)
                choice = &candidate;
            if (teachesIt)
                break;
        }
        if (!choice)
            continue;

        ReliefAssignmentRecord relief;
        relief.dateIso = date;
        relief.gradeLevel = lesson.gradeLevel;
        relief.dayOfWeek = day;
        relief.slotLabel = lesson.slotLabel;
        relief.subject = lesson.subject;
        relief.absentTeacherId = absentTeacherId;
        relief.absentTeacherName = absentName;
        relief.reliefTeacherId = choice->id;
        relief.reliefTeacherName = choice->fullName;
        relief.reason = reason.isEmpty() ? QStringLiteral("Official TSC / School Duty") : reason;

        // The relief record and the lesson's hand-over stand or fall
        // together, and only a stored relief is reported.
        TimetableSlotRecord handedOver = lesson;
        handedOver.teacherId = choice->id;
        TransactionGuard tx(connection());
        if (tx.isActive() && db.addReliefAssignment(relief) && db.saveTimetableSlot(handedOver)
            && tx.commit()) {
            taken.insert(choice->id);
            result.append(relief);
        } else {
            ++unsaved;
        }
    }

    QString text = QStringLiteral("Auto-assigned %1 stand-in relief lessons for %2 on %3.")
                       .arg(result.size())
                       .arg(absentName, day);
    if (unsaved > 0)
        text += QStringLiteral(" %1 could not be saved.").arg(unsaved);
    QString auditError;
    if (!db.logAudit(QStringLiteral("RELIEF_AUTO_ASSIGN"), text, &auditError) || !batch.commit(&auditError)) {
        batch.rollback();
        if (summary)
            *summary = QStringLiteral("No relief lessons were assigned: %1").arg(auditError);
        return {};
    }
    if (summary)
        *summary = text;
    return result;
}

TeacherLessonStatus SmartTimetableEngine::teacherLessonStatus(int staffId) const
{
    DatabaseManager &db = DatabaseManager::instance();
    const QList<StaffRecord> staff = db.staffMembers(QString());
    const StaffRecord *teacher = nullptr;
    const int wanted = staffId > 0 ? staffId : db.staffIdForUser(db.currentUser());
    for (const StaffRecord &member : staff) {
        if (wanted > 0 && member.id == wanted) {
            teacher = &member;
            break;
        }
    }
    const StatusInputs in = statusInputs();
    if (!teacher) {
        TeacherLessonStatus nobody = buildStatus(nullptr, {}, QString(), in);
        nobody.banner = QStringLiteral("No lessons or duties of your own are on the timetable.");
        return nobody;
    }
    return buildStatus(teacher, db.timetableForTeacher(teacher->id, in.day),
        firstActiveDuty(db.currentTeacherDuties(), teacher->id), in);
}

QList<TeacherLessonStatus> SmartTimetableEngine::allTeacherLessonStatuses() const
{
    // It runs every two seconds for the status bar: the staff, the current
    // duty week and the day's lessons are read once, not once per teacher.
    DatabaseManager &db = DatabaseManager::instance();
    const StatusInputs in = statusInputs();
    const QList<StaffRecord> staff = db.staffMembers(QString());
    const QList<TeacherDutyRecord> duties = db.currentTeacherDuties();
    QHash<int, QList<TimetableSlotRecord>> lessonsByTeacher;
    for (const TimetableSlotRecord &lesson : db.timetableForDay(in.day))
        lessonsByTeacher[lesson.teacherId].append(lesson);

    QList<TeacherLessonStatus> result;
    for (const StaffRecord &member : staff) {
        if (isFinance(member))
            continue;
        result.append(
            buildStatus(&member, lessonsByTeacher.value(member.id), firstActiveDuty(duties, member.id), in));
    }
    return result;
}

} // namespace orvanta
