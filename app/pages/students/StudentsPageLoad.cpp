// The students page's reading of its list: the whole list in slices of the
// event loop after its first screenful, and a refresh that reads again only
// the learners written since the last one.
#include "app/pages/students/StudentsPage.h"

#include "app/pages/students/StudentListModel.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/ActionSteps.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTableView>
#include <algorithm>

namespace orvanta {

namespace {

const ActionSteps::Member kLearnerSlice(
    "students.learnerSlice", ActionSteps::Member::HeldFor::WhatStandsThen, "The next learners of the list");

// More than a screen holds on a tall screen: the first look is whole.
constexpr qsizetype kFirstRows = 150;
// Learners read in one statement (a slice reads as many as its time
// allows).
constexpr qsizetype kSliceRows = 100;
// Beyond this many rows written between two refreshes, reading the whole
// list costs about as much as finding each row's place.
constexpr qsizetype kMostRowsWritten = 2000;

const QString kStudents = QStringLiteral("students");
const QString kFeeLedger = QStringLiteral("fee_transactions");
const QString kSettings = QStringLiteral("school_settings");

// Who the list was read for, in which school file: another user or file
// reads it whole.
QString listOwner(const UserAccount &user)
{
    DatabaseManager &db = DatabaseManager::instance();
    return QStringLiteral("%1\x1f%2\x1f%3\x1f%4")
        .arg(user.id)
        .arg(user.username, user.role, QSqlDatabase::database(db.connectionName()).databaseName());
}

// Whether one admission number comes before another in the list's order,
// the school file's: its text compared byte by byte as UTF-8, which is the
// order of code points. UTF-16 units compare otherwise where a character
// past U+FFFF (a surrogate pair) meets one from U+E000 on: each unit is
// moved to where its code points stand.
bool storedBefore(const QString &left, const QString &right)
{
    const auto rank = [](char16_t unit) -> char32_t {
        if (unit >= 0xD800 && unit <= 0xDFFF)
            return char32_t(unit) + 0x2000;
        if (unit >= 0xE000)
            return char32_t(unit) - 0x800;
        return unit;
    };
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t a = left.at(i).unicode();
        const char16_t b = right.at(i).unicode();
        if (a != b)
            return rank(a) < rank(b);
    }
    return left.size() < right.size();
}

// Whether two numbers as written stand at one place of the list's order
// (who the learner is, the row's id has said already).
bool samePlace(const QString &left, const QString &right)
{
    return !storedBefore(left, right) && !storedBefore(right, left);
}

// Whether a learner read again sits where the list holds him.
bool keepsItsPlace(const StudentRecord &read, const StudentRecord &listed)
{
    return samePlace(read.admissionNo, listed.admissionNo);
}

} // namespace

const QSet<QString> &StudentsPage::readTables()
{
    // The learners with their ledger balances, the fee-lock rule, and what
    // a teacher's scope is worked out from (the staff record, the classes
    // kept and the lessons taught). Checked against what a refresh reads,
    // for every role, in the page's tests.
    static const QSet<QString> tables{kStudents, kFeeLedger, kSettings, QStringLiteral("staff"),
        QStringLiteral("classes_and_streams"), QStringLiteral("timetable_entries")};
    return tables;
}

void StudentsPage::reloadWhole(int chosenId)
{
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    wholeReloadDue = false;
    countDueAtFill = false;
    // From before the first read: a learner written while the list is
    // read is read again by the next refresh.
    // A ledger line written says whose balance it moved, also one changed
    // or removed (whose it was).
    writtenRows = std::make_unique<TableActivity::RowLog>(TableActivity::instance(),
        QStringList{kStudents, kFeeLedger}, kMostRowsWritten,
        QHash<QString, QString>{{kFeeLedger, QStringLiteral("student_id")}});
    loadedAt = TableActivity::instance().now();
    loadedFor = listOwner(user);
    loadedScoped = db.teacherScopeFor(user).scoped;
    loadedLockEnabled = db.isFeeLockEnabled();
    loadedLockThreshold = db.feeLockThreshold();

    toRead = db.learnerIdentitiesForUser(user);
    nextToRead = 0;
    // The first screenful now, the rest in slices.
    {
        QList<int> ids;
        for (; nextToRead < toRead.size() && ids.size() < kFirstRows; ++nextToRead)
            ids.append(toRead.at(nextToRead).id);
        learnerModel->setLearners(db.studentsAmong(ids, QString(), QString()));
    }
    applyFilters();
    awaitedChoiceId = 0;
    if (chosenId > 0 && learnerModel->rowOfLearner(chosenId) < 0 && !isFilled())
        awaitedChoiceId = chosenId;
    selectLearner(chosenId);
    scheduleSlice();
}

bool StudentsPage::readSlice(int budgetMs)
{
    DatabaseManager &db = DatabaseManager::instance();
    // What a slice reads is the page's declared reads; it runs whichever
    // page is shown, and is no read of that page.
    const TableActivity::Elsewhere notShownPages(TableActivity::instance());
    QElapsedTimer clock;
    clock.start();
    QList<StudentRecord> read;
    const qsizetype sliceStart = nextToRead;
    while (nextToRead < toRead.size()) {
        QList<int> ids;
        for (; nextToRead < toRead.size() && ids.size() < kSliceRows; ++nextToRead)
            ids.append(toRead.at(nextToRead).id);
        read += db.studentsAmong(ids, QString(), QString());
        if (clock.elapsed() >= budgetMs)
            break;
    }
    const QModelIndex current = studentTable->currentIndex();
    const int shownId = current.isValid() ? selectedStudent().id : 0;
    // A learner renumbered since the list's order was read (here, before
    // the refresh that will read him again, or at another desk) does not
    // belong where his slice stood: he goes to his place, as a refresh puts
    // him.
    QList<StudentRecord> moved;
    if (!read.isEmpty()) {
        QHash<int, QString> orderedAs;
        for (qsizetype i = sliceStart; i < nextToRead; ++i)
            orderedAs.insert(toRead.at(i).id, toRead.at(i).admissionNo);
        read.removeIf([&](const StudentRecord &learner) {
            if (samePlace(orderedAs.value(learner.id), learner.admissionNo))
                return false;
            moved.append(learner);
            return true;
        });
    }
    learnerModel->appendLearners(read);
    for (const StudentRecord &learner : std::as_const(moved))
        placeLearner(learner);
    if (awaitedChoiceId > 0 && learnerModel->rowOfLearner(awaitedChoiceId) >= 0) {
        // Chosen again only while the user has chosen nothing else: the
        // first row stood in for it.
        const int firstId = learnerFilter->rowCount() > 0
            ? learnerModel->learnerAt(learnerFilter->mapToSource(learnerFilter->index(0, 0)).row()).id
            : 0;
        if (shownId == 0 || shownId == firstId)
            selectLearner(awaitedChoiceId);
        awaitedChoiceId = 0;
    }
    updateListState();
    if (isFilled() && countDueAtFill) {
        // A learner added while the list was read may have pushed out one
        // already listed (a REPLACE) without a word: the whole school's list
        // holds as many learners as the school, or is read whole.
        countDueAtFill = false;
        const std::optional<int> count = DatabaseManager::instance().learnerCount();
        if (!loadedScoped && (!count || *count != learnerModel->rowCount())) {
            reloadWhole(shownId);
            return !isFilled();
        }
    }
    if (isFilled()) {
        awaitedChoiceId = 0;
        emit learnersFilled();
        return false;
    }
    return true;
}

void StudentsPage::scheduleSlice()
{
    if (isFilled())
        return;
    if (!learnerFill) {
        learnerFill = std::make_unique<SlicedFill>(
            kLearnerSlice, this, [this](int budgetMs) { return readSlice(budgetMs); });
    }
    learnerFill->schedule();
}

void StudentsPage::finishFill()
{
    if (isFilled())
        return;
    while (readSlice(1000)) { }
}

int StudentsPage::loadedRowFor(const QString &admissionNo) const
{
    // The list is in admission-number order, as the school file sorts it.
    const int rows = learnerModel->rowCount();
    int low = 0;
    int high = rows;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (storedBefore(learnerModel->learnerAt(middle).admissionNo, admissionNo))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void StudentsPage::placeLearner(const StudentRecord &learner)
{
    if (isFilled() || storedBefore(learner.admissionNo, toRead.at(nextToRead).admissionNo)) {
        learnerModel->insertLearnerAt(loadedRowFor(learner.admissionNo), learner);
        return;
    }
    // A learner not read yet is read as it stands when its slice comes;
    // one new or renumbered goes to its place in what is still to come.
    const auto first = toRead.begin() + nextToRead;
    const auto at = std::lower_bound(
        first, toRead.end(), learner.admissionNo, [](const StudentRecord &listed, const QString &number) {
            return storedBefore(listed.admissionNo, number);
        });
    StudentRecord identity;
    identity.id = learner.id;
    identity.admissionNo = learner.admissionNo;
    toRead.insert(at, identity);
}

bool StudentsPage::reloadWritten()
{
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    if (wholeReloadDue || !writtenRows || loadedScoped || loadedFor != listOwner(user)
        || db.teacherScopeFor(user).scoped)
        return false;
    // The whole school's list reads the learners, their ledger and the
    // fee-lock rule; what a teacher's scope is read from does not concern it.
    TableActivity &activity = TableActivity::instance();
    if (activity.writtenSince({kSettings}, loadedAt)
        && (db.isFeeLockEnabled() != loadedLockEnabled || db.feeLockThreshold() != loadedLockThreshold))
        return false;
    const std::optional<QHash<QString, TableActivity::RowLog::Rows>> written = writtenRows->take();
    loadedAt = activity.now();
    if (!written)
        return false;
    QSet<int> ids;
    if (const auto learners = written->constFind(kStudents); learners != written->cend()) {
        for (const qint64 id : learners->added + learners->changed)
            ids.insert(int(id));
    }
    // The learners whose balance a ledger line added, changed (an amount
    // edited, a line moved to another learner) or removed (a reversal)
    // moved, as the lines stood before and after.
    if (const auto ledger = written->constFind(kFeeLedger); ledger != written->cend()) {
        for (const qint64 owner : ledger->owners)
            ids.insert(int(owner));
    }
    if (ids.isEmpty())
        return true;

    QHash<int, StudentRecord> stored;
    for (const StudentRecord &learner : db.studentsAmong(ids.values(), QString(), QString()))
        stored.insert(learner.id, learner);
    if (!isFilled() && written->contains(kStudents) && !written->value(kStudents).added.isEmpty())
        countDueAtFill = true;
    const auto place = [this](const StudentRecord &learner) { placeLearner(learner); };
    for (const int id : std::as_const(ids)) {
        const auto found = stored.constFind(id);
        const int row = learnerModel->rowOfLearner(id);
        if (row >= 0) {
            if (found == stored.cend()) {
                learnerModel->removeLearnerAt(row);
            } else if (keepsItsPlace(*found, learnerModel->learnerAt(row))) {
                learnerModel->setLearnerAt(row, *found);
            } else {
                learnerModel->removeLearnerAt(row);
                place(*found);
            }
            continue;
        }
        const auto coming = std::find_if(toRead.begin() + nextToRead, toRead.end(),
            [id](const StudentRecord &listed) { return listed.id == id; });
        if (coming != toRead.end()) {
            if (found != stored.cend() && keepsItsPlace(*found, *coming))
                continue;
            toRead.erase(coming);
        }
        if (found != stored.cend())
            place(*found);
    }
    // A row SQLite removed without a word (pushed out by a REPLACE) shows
    // as a count that differs: the list is read whole.
    if (isFilled()) {
        const std::optional<int> count = db.learnerCount();
        if (!count || *count != learnerModel->rowCount())
            return false;
    }
    return true;
}

} // namespace orvanta
