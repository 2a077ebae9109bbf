// The report studio's learner selector: thousands of learners, a screenful
// listed at once and the rest in slices of the event loop, so that the page
// opens without reading the whole school first.
#include "app/pages/reportstudio/ReportStudioPage.h"

#include "core/database/DatabaseManager.h"
#include "core/platform/ActionSteps.h"
#include "core/ui/ComboFill.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalBlocker>

namespace orvanta {

namespace {

const ActionSteps::Member kLearnerSlice("reportStudio.learnerSlice",
    ActionSteps::Member::HeldFor::WhatStandsThen, "The next learners of the report studio's selector");

// More than the selector's list shows, and the first few learners whole
// for the sheets of several learners.
constexpr int kFirstRows = 150;

const QString kStudents = QStringLiteral("students");

// Whether one admission number comes before another in the list's order,
// the school file's: the text compared byte by byte as UTF-8.
bool storedBefore(const QString &left, const QString &right)
{
    return left.toUtf8() < right.toUtf8();
}

ComboEntry entryOf(const StudentRecord &s)
{
    return {
        QStringLiteral("%1 \u2014 %2 (%3 %4)").arg(s.admissionNo, s.fullName, s.gradeLevel, s.stream), s.id};
}

// Whether two lists show the same entries, each for the same learner: what
// the selector shows, compared as shown.
bool sameEntries(const QList<StudentRecord> &left, const QList<StudentRecord> &right)
{
    if (left.size() != right.size())
        return false;
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (entryOf(left.at(i)) != entryOf(right.at(i)))
            return false;
    }
    return true;
}

} // namespace

void ReportStudioPage::startLearnerFill(const UserAccount &user, int keepId)
{
    DatabaseManager &db = DatabaseManager::instance();
    m_fillUser = user;
    m_fillScope = db.teacherScopeFor(user);
    // From before the first read: a learner written while the list is read
    // has the list read whole at its end.
    m_fillStarted = TableActivity::instance().now();
    m_fillAfter.clear();
    m_filled = false;
    m_fillFailed = false;
    m_held = StudentRecord();
    m_learners.clear();
    const QSignalBlocker blocker(learnerCombo);
    learnerCombo->clear();
    // The first screenful: for a teacher, as many of her own learners,
    // however far into the school they stand.
    while (!m_filled && m_learners.size() < kFirstRows)
        readLearnerSlice(0, kFirstRows);

    int index = keepId > 0 ? learnerCombo->findData(keepId) : -1;
    if (keepId > 0 && index < 0 && !m_filled) {
        // Chosen beyond the first screenful: read as the learner stands now
        // and held at the end of the list until their place is read.
        const QList<StudentRecord> kept = db.studentsAmong({keepId}, QString(), QString());
        if (kept.size() == 1 && DatabaseManager::isStudentInTeacherScope(kept.first(), m_fillScope)) {
            StudentRecord identity;
            identity.id = kept.first().id;
            identity.admissionNo = kept.first().admissionNo;
            identity.fullName = kept.first().fullName;
            identity.gender = kept.first().gender;
            identity.gradeLevel = kept.first().gradeLevel;
            identity.stream = kept.first().stream;
            m_held = identity;
            m_learners.append(identity);
            appendComboEntries(learnerCombo, {entryOf(identity)});
            index = learnerCombo->count() - 1;
        }
    }
    // The first learner stands ready only before any learner was shown:
    // once one was, a refill whose learner is gone (another desk removed
    // them) chooses nobody, so Print and Export never act on a learner the
    // user did not choose.
    if (index < 0 && keepId <= 0 && !m_learnerShown)
        index = 0;
    learnerCombo->setCurrentIndex(m_learners.isEmpty() ? -1 : index);
    learnerCombo->setToolTip(learnerCombo->currentText());
    if (m_filled)
        settleFilledList();
}

bool ReportStudioPage::readLearnerSlice(int budgetMs, int rows)
{
    if (m_filled)
        return false;
    DatabaseManager &db = DatabaseManager::instance();
    // What a slice reads is this page's; it runs whichever page is shown,
    // and is no read of that page.
    const TableActivity::Elsewhere notShownPages(TableActivity::instance(), budgetMs > 0);
    QElapsedTimer clock;
    clock.start();
    do {
        const std::optional<QList<StudentRecord>> read = db.learnerIdentitiesAfter(m_fillAfter, rows);
        if (!read) {
            // Read whole at the end instead, or nothing when that fails too.
            m_fillFailed = true;
            m_filled = true;
            break;
        }
        if (!read->isEmpty())
            m_fillAfter = read->constLast().admissionNo;
        m_filled = read->size() < rows;
        QList<StudentRecord> listed = *read;
        if (m_fillScope.scoped) {
            listed.removeIf([this](const StudentRecord &s) {
                return !DatabaseManager::isStudentInTeacherScope(s, m_fillScope);
            });
        }
        listLearners(listed);
    } while (!m_filled && clock.elapsed() < budgetMs);
    if (!m_filled)
        return true;
    if (budgetMs > 0) {
        settleFilledList();
        emit learnersFillEnded();
    }
    return false;
}

void ReportStudioPage::listLearners(const QList<StudentRecord> &read)
{
    const int heldId = m_held.id;
    // The held learner's row; the list mirrors the selector's entries.
    const auto heldRow = [this, heldId]() -> qsizetype {
        for (qsizetype row = m_learners.size() - 1; row >= 0; --row) {
            if (m_learners.at(row).id == heldId)
                return row;
        }
        return -1;
    };
    QList<ComboEntry> before;
    QList<StudentRecord> beforeRead;
    QList<ComboEntry> after;
    QList<StudentRecord> afterRead;
    for (const StudentRecord &s : read) {
        if (heldId > 0 && s.id == heldId) {
            if (m_held.id > 0) {
                // The held learner's place: every learner before them is
                // listed before them, so their entry stands where it
                // belongs, as read now.
                const qsizetype row = heldRow();
                if (row >= 0) {
                    m_learners[row] = s;
                    const QString text = entryOf(s).first;
                    if (learnerCombo->itemText(int(row)) != text) {
                        const QSignalBlocker blocker(learnerCombo);
                        learnerCombo->setItemText(int(row), text);
                        if (learnerCombo->currentIndex() == int(row))
                            learnerCombo->setEditText(text);
                    }
                }
                m_held = StudentRecord();
            }
            continue;
        }
        // The list is read in order: while a learner is held, who is last
        // of what is listed, those before them go before them.
        if (m_held.id > 0 && storedBefore(s.admissionNo, m_held.admissionNo)) {
            before.append(entryOf(s));
            beforeRead.append(s);
        } else {
            after.append(entryOf(s));
            afterRead.append(s);
        }
    }
    if (!before.isEmpty()) {
        const qsizetype row = heldRow();
        insertComboEntries(learnerCombo, int(row), before);
        for (qsizetype i = 0; i < beforeRead.size(); ++i)
            m_learners.insert(row + i, beforeRead.at(i));
    }
    m_learners += afterRead;
    appendComboEntries(learnerCombo, after);
    if (!read.isEmpty())
        showScopeCount();
}

void ReportStudioPage::settleFilledList()
{
    m_held = StudentRecord();
    if (!m_fillFailed && !TableActivity::instance().writtenSince({kStudents}, m_fillStarted))
        return;
    // Written while the list was read (here or at another desk): what a
    // whole read gives now, the learner chosen kept by their id.
    QList<StudentRecord> whole = DatabaseManager::instance().learnerIdentitiesForUser(m_fillUser);
    if (sameEntries(whole, m_learners))
        return;
    const int chosen = selectedLearnerId();
    m_learners = std::move(whole);
    {
        const QSignalBlocker blocker(learnerCombo);
        learnerCombo->clear();
        QList<ComboEntry> entries;
        entries.reserve(m_learners.size());
        for (const StudentRecord &s : std::as_const(m_learners))
            entries.append(entryOf(s));
        appendComboEntries(learnerCombo, entries);
        learnerCombo->setCurrentIndex(chosen > 0 ? learnerCombo->findData(chosen) : -1);
        learnerCombo->setToolTip(learnerCombo->currentText());
        if (learnerCombo->lineEdit())
            learnerCombo->lineEdit()->setCursorPosition(0);
    }
    showScopeCount();
    if (chosen > 0)
        showSelection(false);
}

void ReportStudioPage::scheduleLearnerSlice()
{
    if (m_filled)
        return;
    if (!m_learnerFill)
        m_learnerFill = std::make_unique<SlicedFill>(
            kLearnerSlice, this, [this](int budgetMs) { return readLearnerSlice(budgetMs); });
    m_learnerFill->schedule();
}

void ReportStudioPage::finishLearnerFill()
{
    // A slice already scheduled finds nothing left and says so.
    while (readLearnerSlice(1000)) { }
}

} // namespace orvanta
