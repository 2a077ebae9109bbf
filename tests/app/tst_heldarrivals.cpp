#include "app/pages/audit/AuditTrailPage.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "support/PageWidgets.h"
#include "support/SignedInSchool.h"

#include <QPushButton>

#include <QtTest>

#include <optional>

using namespace orvanta;

namespace {

const QDateTime kArrived(QDate(2026, 3, 16), QTime(8, 4));

// What may happen to held work between its arrival and the end of the
// action it waited for.
enum class Between { Nothing, OwnBackupRestored, OtherSchoolRestored, SignedOut };

// Whether work of `member` still runs after `between`: the table of the
// rule every member is held by.
bool runsAfter(ActionSteps::Member::HeldFor heldFor, Between between)
{
    using HeldFor = ActionSteps::Member::HeldFor;
    switch (between) {
    case Between::Nothing:
        return true;
    case Between::OwnBackupRestored:
        return heldFor != HeldFor::OpenFile;
    case Between::OtherSchoolRestored:
        return heldFor == HeldFor::WhatStandsThen;
    case Between::SignedOut:
        return heldFor != HeldFor::SchoolAndUser;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Between)

// Every kind of work the gate holds, found in the gate's own registry (each
// caller of the gate registers its member as its file is loaded), held
// through an action of two seconds with a restore or a sign-out in between:
// each runs with the moment it arrived, in the school it arrived in, or is
// dropped with word.
class TestHeldArrivals : public QObject, test::SignedInSchool
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void theGateKnowsItsMembers();
    void eachHeldArrivalRunsWithItsMomentOrIsDroppedWithWord_data();
    void eachHeldArrivalRunsWithItsMomentOrIsDroppedWithWord();
    void workFinishedOutsideAnActionIsJudgedToo();
    void aCheckOfTheActivityLogOfAFileReplacedSinceIsNotReported();
    void anArrivalQueuedBehindARestoreOfTheOwnBackupKeepsItsSchool_data();
    void anArrivalQueuedBehindARestoreOfTheOwnBackupKeepsItsSchool();

private:
    QString m_ownBackup;
    QString m_otherBackup;
    QString m_identity;
};

void TestHeldArrivals::init()
{
    openSignedInSchool(kArrived);
    DatabaseManager &db = DatabaseManager::instance();
    env->freshDatabase(QStringLiteral("other.sqlite3"));
    const QString other = db.schoolIdentity();
    m_otherBackup = makeBackup(QStringLiteral("other.orvbackup"));
    env->freshDatabase();
    m_identity = db.schoolIdentity();
    m_ownBackup = makeBackup(QStringLiteral("own.orvbackup"));
    QVERIFY(!m_identity.isEmpty());
    QVERIFY(other != m_identity);
    test::signInAs(QStringLiteral("Principal"));
}

void TestHeldArrivals::cleanup()
{
    Clock::reset();
    closeSignedInSchool();
}

// The registry is filled by the program's own callers, each under a name of
// its own: a caller that names no member cannot reach the gate at all.
void TestHeldArrivals::theGateKnowsItsMembers()
{
    const QList<const ActionSteps::Member *> members = ActionSteps::members();
    QVERIFY(members.size() > 1);
    QStringList names;
    for (const ActionSteps::Member *member : members) {
        QVERIFY2(!names.contains(member->name()), qPrintable(member->name()));
        QVERIFY(!member->what().isEmpty());
        names << member->name();
    }
}

void TestHeldArrivals::eachHeldArrivalRunsWithItsMomentOrIsDroppedWithWord_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<Between>("between");
    const QList<QPair<const char *, Between>> betweens{{"2 s action", Between::Nothing},
        {"own backup restored", Between::OwnBackupRestored},
        {"another school restored", Between::OtherSchoolRestored}, {"signed out", Between::SignedOut}};
    const QList<const ActionSteps::Member *> members = ActionSteps::members();
    for (int i = 0; i < members.size(); ++i) {
        for (const auto &[label, between] : betweens)
            QTest::addRow("%s, %s", qPrintable(members.at(i)->name()), label) << i << between;
    }
}

void TestHeldArrivals::eachHeldArrivalRunsWithItsMomentOrIsDroppedWithWord()
{
    QFETCH(int, member);
    QFETCH(Between, between);
    const ActionSteps::Member &held = *ActionSteps::members().at(member);
    DatabaseManager &db = DatabaseManager::instance();
    QStringList words;
    const ActionSteps::DroppedWordHandler previous = ActionSteps::setDroppedWordHandler(
        [&words](const ActionSteps::Member &, const QString &word) { words << word; });
    const auto restoreHandler = qScopeGuard([&previous] { ActionSteps::setDroppedWordHandler(previous); });

    std::optional<ActionSteps::Arrival> ran;
    bool droppedTold = false;
    QObject context;
    Clock::setFixed(kArrived);
    {
        const ActionSteps::Scope action;
        ActionSteps::whenIdle(
            held, &context, [&ran](const ActionSteps::Arrival &arrival) { ran = arrival; },
            [&droppedTold] { droppedTold = true; });
        Clock::setFixed(kArrived.addSecs(2));
        QString error;
        switch (between) {
        case Between::Nothing:
            break;
        case Between::OwnBackupRestored:
            QVERIFY2(db.restoreEncryptedBackup(m_ownBackup, QString(), &error), qPrintable(error));
            test::signInAs(QStringLiteral("Principal"));
            break;
        case Between::OtherSchoolRestored:
            QVERIFY2(db.restoreEncryptedBackup(m_otherBackup, QString(), &error), qPrintable(error));
            test::signInAs(QStringLiteral("Principal"));
            break;
        case Between::SignedOut:
            test::signInAs(QString(), QString(), 0, QString());
            break;
        }
        QCoreApplication::processEvents();
        QVERIFY(!ran && !droppedTold);
    }
    QTRY_VERIFY(ran || droppedTold);
    QTest::qWait(20);

    if (runsAfter(held.heldFor(), between)) {
        QVERIFY(ran && !droppedTold);
        QCOMPARE(words, QStringList());
        // Its own moment, not the action's end; its own school.
        QCOMPARE(ran->moment, kArrived);
        QCOMPARE(ran->school, m_identity);
        QCOMPARE(ran->user, QStringLiteral("grace"));
    } else {
        QVERIFY(!ran && droppedTold);
        QCOMPARE(words.size(), 1);
        QVERIFY2(words.first().startsWith(held.what() + QStringLiteral(" of 08:04:00 was dropped")),
            qPrintable(words.first()));
    }
}

// A page's background job that ends with no action under way is judged by
// the same rule: a reading of a file replaced while it read is not shown.
void TestHeldArrivals::workFinishedOutsideAnActionIsJudgedToo()
{
    const ActionSteps::Member reading(
        "test.readingOfTheFile", ActionSteps::Member::HeldFor::OpenFile, "The test's reading");
    const ActionSteps::Arrival began = ActionSteps::arrivalNow();
    QString error;
    QVERIFY2(DatabaseManager::instance().restoreEncryptedBackup(m_ownBackup, QString(), &error),
        qPrintable(error));
    bool shown = false;
    bool dropped = false;
    ActionSteps::whenIdle(
        reading, nullptr, began, [&shown](const ActionSteps::Arrival &) { shown = true; },
        [&dropped] { dropped = true; });
    QVERIFY(!shown);
    QVERIFY(dropped);
}

// "Verify Activity Log" pressed, and a backup restored before its result was
// shown: the result spoke of a file no longer open ("all entries intact"
// while the school now open fails its own check). It is dropped with word,
// and the button is given back for a check of the school that stands.
void TestHeldArrivals::aCheckOfTheActivityLogOfAFileReplacedSinceIsNotReported()
{
    AuditTrailPage page;
    auto *verify = page.findChild<QPushButton *>(QStringLiteral("verifyButton"));
    QVERIFY(verify);
    QStringList words;
    const ActionSteps::DroppedWordHandler previous = ActionSteps::setDroppedWordHandler(
        [&words](const ActionSteps::Member &, const QString &word) { words << word; });
    const auto restoreHandler = qScopeGuard([&previous] { ActionSteps::setDroppedWordHandler(previous); });
    const int asked = prompts->count();
    {
        // Its result waits at the gate for the action that restores.
        const ActionSteps::Scope action;
        verify->click();
        QVERIFY(!verify->isEnabled());
        QTest::qWait(1500);
        QString error;
        QVERIFY2(DatabaseManager::instance().restoreEncryptedBackup(m_ownBackup, QString(), &error),
            qPrintable(error));
        test::signInAs(QStringLiteral("Principal"));
    }
    QTRY_VERIFY(verify->isEnabled());
    QCOMPARE(prompts->count(), asked);
    QCOMPARE(words.size(), 1);
    QVERIFY2(words.first().startsWith(QLatin1String("The activity log check of")), qPrintable(words.first()));
}

// The school opens and nothing arrives in it before an action begins (a
// restore of its own backup, a batch): the action is noted with the
// school's identity, read as the school opened, so that what queued behind
// it (a card scanned meanwhile) is of the same school and runs; one queued
// behind a restore of another school's backup is dropped with word.
void TestHeldArrivals::anArrivalQueuedBehindARestoreOfTheOwnBackupKeepsItsSchool_data()
{
    QTest::addColumn<bool>("own");
    QTest::newRow("the school's own backup") << true;
    QTest::newRow("another school's backup") << false;
}

void TestHeldArrivals::anArrivalQueuedBehindARestoreOfTheOwnBackupKeepsItsSchool()
{
    QFETCH(bool, own);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = db.dbPath();
    db.close();
    QVERIFY(db.initialize(school));
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    const ActionSteps::Member card(
        "test.cardQueued", ActionSteps::Member::HeldFor::SchoolAndUser, "A test card scan");
    const qint64 scanned = ActionSteps::steadyNow();
    {
        const ActionSteps::Scope restoring;
        QTest::qWait(150);
        QString error;
        QVERIFY2(db.restoreEncryptedBackup(own ? m_ownBackup : m_otherBackup, QString(), &error),
            qPrintable(error));
        test::signInAs(QStringLiteral("Principal"));
    }
    const std::optional<ActionSteps::Arrival> arrival = ActionSteps::arrivalQueuedAt(scanned, 1000);
    QVERIFY(arrival);
    QCOMPARE(arrival->school, m_identity);
    const QString why = ActionSteps::whyNotNow(card, *arrival);
    if (own)
        QCOMPARE(why, QString());
    else
        QVERIFY2(why.contains(QStringLiteral("another school is open now")), qPrintable(why));
}

QTEST_MAIN(TestHeldArrivals)
#include "tst_heldarrivals.moc"
