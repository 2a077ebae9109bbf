/*
 * Exercises gate pass storage and the parent notice log through the DatabaseManager singleton.
 * Before each test, and before each data row, init builds a fresh database with one learner in it,
 * and cleanup drops the environment, so rows never carry over. pass() fills in an unsaved record
 * for that learner; a test saves it, which writes the new id back into the record, and then reads
 * the list to see what was stored. Refusals are checked by the false return, mostly together with
 * the error text.
 */
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

class TestGatePasses : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void issuingStoresActiveAndStamps();
    void editWithEmptyStatusKeepsStoredStatus();
    void editNeverChangesTheCopiedLearner();
    void editOfMissingPassFails();
    void unfilledRequiredTextIsRefused();
    void listFilters_data();
    void listFilters();
    void returningStampsOnceAndRefusesAgainNamingTheTime();
    void returningMissingPassFails();
    void deletingMissingPassSaysSo();

    void noticeDefaults();
    void noticeListKeepsHundredNewest();
    void noticeWithUnfilledTextIsRefused();
    void noticeOfAMessageWithoutTextIsKept();

private:
    GatePassRecord pass(const QString &reason = QStringLiteral("Dental check-up")) const;

    // Owned here for the length of one test: init makes it, cleanup destroys it.
    std::unique_ptr<test::TestEnvironment> env;
    // Id of the learner init inserts. pass() copies it, so pass() is of use only once init has
    // run.
    int learnerId = 0;
};

void TestGatePasses::init()
{
    // The stamp checks below are written against this time: 07:45:09 shows up whole in createdAt
    // and sentAt, and as 07:45 in actualReturnTime. Change it and those literals must change too.
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(7, 45, 9)));
    env->freshDatabase();
    learnerId = test::insertLearner(QStringLiteral("ADM-0042"), QStringLiteral("Amani Mwangi"));
    // A failure here makes QtTest skip the test function, so no test runs with an unusable learner
    // id.
    QVERIFY(learnerId > 0);
}

void TestGatePasses::cleanup()
{
    env.reset();
}

GatePassRecord TestGatePasses::pass(const QString &reason) const
{
    // id, status and accompaniedBy are left at their defaults. The missing id makes the save an
    // insert, and tests that need an edit set or reuse an id themselves.
    GatePassRecord p;
    p.studentId = learnerId;
    p.admissionNo = QStringLiteral("ADM-0042");
    p.studentName = QStringLiteral("Amani Mwangi");
    p.gradeLevel = QStringLiteral("Grade 4");
    p.stream = QStringLiteral("East");
    p.passType = QStringLiteral("Medical / Hospital");
    p.reason = reason;
    p.authorizedBy = QStringLiteral("Deputy Principal");
    p.departureTime = QStringLiteral("2026-03-14 08:00");
    p.expectedReturnTime = QStringLiteral("2026-03-14 12:00");
    return p;
}

void TestGatePasses::issuingStoresActiveAndStamps()
{
    DatabaseManager &db = DatabaseManager::instance();
    GatePassRecord p = pass();
    // Cleared outright, so the ACTIVE found below has to come from the save and not from a default
    // in the record.
    p.status.clear();
    QString error;
    QVERIFY2(db.saveGatePass(p, &error), qPrintable(error));
    QVERIFY(p.id > 0);

    const QList<GatePassRecord> all = db.gatePasses(QString(), QString());
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first().id, p.id);
    QCOMPARE(all.first().status, QStringLiteral("ACTIVE"));
    // pass() never fills in accompaniedBy; the pass is still accepted and the field reads back
    // without text.
    QCOMPARE(all.first().accompaniedBy, QString(""));
    QCOMPARE(all.first().createdAt, QStringLiteral("2026-03-14T07:45:09"));
}

void TestGatePasses::editWithEmptyStatusKeepsStoredStatus()
{
    DatabaseManager &db = DatabaseManager::instance();
    GatePassRecord p = pass();
    QVERIFY(db.saveGatePass(p));
    QVERIFY(db.markGatePassReturned(p.id, QStringLiteral("2026-03-14 11:30")));

    // Only the id went to markGatePassReturned, so this copy knows nothing of the return. Saving
    // it with no status must not reopen the pass.
    p.status.clear();
    p.reason = QStringLiteral("Dental check-up and x-ray");
    QString error;
    QVERIFY2(db.saveGatePass(p, &error), qPrintable(error));
    const GatePassRecord stored = db.gatePasses(QString(), QString()).first();
    QCOMPARE(stored.status, QStringLiteral("RETURNED"));
    QCOMPARE(stored.reason, QStringLiteral("Dental check-up and x-ray"));

    // A status that is given does win: RETURNED goes back to ACTIVE.
    p.status = QStringLiteral("ACTIVE");
    QVERIFY(db.saveGatePass(p));
    QCOMPARE(db.gatePasses(QString(), QString()).first().status, QStringLiteral("ACTIVE"));
}

void TestGatePasses::editNeverChangesTheCopiedLearner()
{
    DatabaseManager &db = DatabaseManager::instance();
    GatePassRecord p = pass();
    QVERIFY(db.saveGatePass(p));
    const int other = test::insertLearner(QStringLiteral("ADM-0099"), QStringLiteral("Baraka Otieno"));
    p.studentId = other;
    p.admissionNo = QStringLiteral("ADM-0099");
    p.studentName = QStringLiteral("Baraka Otieno");
    // The edit is accepted, not refused; the new learner fields are simply not taken over.
    QVERIFY(db.saveGatePass(p));
    const GatePassRecord stored = db.gatePasses(QString(), QString()).first();
    QCOMPARE(stored.studentId, learnerId);
    QCOMPARE(stored.studentName, QStringLiteral("Amani Mwangi"));
}

void TestGatePasses::editOfMissingPassFails()
{
    GatePassRecord p = pass();
    // A non-zero id asks for an edit. The fresh database holds no pass 777, and the save must fail
    // rather than insert one.
    p.id = 777;
    QString error;
    QVERIFY(!DatabaseManager::instance().saveGatePass(p, &error));
    QCOMPARE(error, QStringLiteral("Gate pass not found."));
}

void TestGatePasses::unfilledRequiredTextIsRefused()
{
    GatePassRecord p = pass();
    p.reason = QString();
    QString error;
    QVERIFY(!DatabaseManager::instance().saveGatePass(p, &error));
    QVERIFY(!error.isEmpty());
    // The id stays 0 after a refusal, so the same record can be corrected and saved as a new pass.
    QCOMPARE(p.id, 0);
    QCOMPARE(DatabaseManager::instance().gatePasses(QString(), QString()).size(), 0);
}

void TestGatePasses::listFilters_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("search");
    // Expected reasons must be listed alphabetically, because listFilters sorts what it finds
    // before comparing.
    QTest::addColumn<QStringList>("reasons");

    QTest::newRow("everything") << QString() << QString()
                                << QStringList({"Bereavement", "Dental 50%", "Fees"});
    QTest::newRow("all statuses sentinel") << "All Statuses"
                                           << "" << QStringList({"Bereavement", "Dental 50%", "Fees"});
    QTest::newRow("returned only") << "RETURNED"
                                   << "" << QStringList({"Dental 50%"});
    // Status is matched with its case, unlike the search text: "active" finds nothing although two
    // passes are ACTIVE.
    QTest::newRow("status is exact") << "active"
                                     << "" << QStringList();
    QTest::newRow("trimmed search any case") << ""
                                             << "  dental " << QStringList({"Dental 50%"});
    // The search covers the admission number too, and all three passes belong to the one learner,
    // so all three come back.
    QTest::newRow("search by admission") << ""
                                         << "adm-0042" << QStringList({"Bereavement", "Dental 50%", "Fees"});
    // The apostrophe must reach the query as plain text: the answer is an empty list, as no pass
    // contains it.
    QTest::newRow("quote is literal") << ""
                                      << "O'Brien" << QStringList();
    QTest::newRow("status and search") << "ACTIVE"
                                       << "fee" << QStringList({"Fees"});
}

void TestGatePasses::listFilters()
{
    QFETCH(QString, status);
    QFETCH(QString, search);
    QFETCH(QStringList, reasons);

    DatabaseManager &db = DatabaseManager::instance();
    // init has run again for this data row, so these three are the whole list: one RETURNED, two
    // ACTIVE.
    for (const char *reason : {"Dental 50%", "Fees", "Bereavement"}) {
        GatePassRecord p = pass(QString::fromLatin1(reason));
        QVERIFY(db.saveGatePass(p));
        if (p.reason.startsWith(QLatin1String("Dental")))
            QVERIFY(db.markGatePassReturned(p.id, QString()));
    }
    QStringList found;
    for (const GatePassRecord &p : db.gatePasses(status, search))
        found << p.reason;
    // Sorting keeps the test independent of the order in which the list returns passes.
    found.sort();
    QCOMPARE(found, reasons);
}

void TestGatePasses::returningStampsOnceAndRefusesAgainNamingTheTime()
{
    DatabaseManager &db = DatabaseManager::instance();
    GatePassRecord p = pass();
    QVERIFY(db.saveGatePass(p));
    QVERIFY(db.markGatePassReturned(p.id, QString()));
    GatePassRecord stored = db.gatePasses(QString(), QString()).first();
    QCOMPARE(stored.status, QStringLiteral("RETURNED"));
    // No time was given, so the environment's clock supplied it, cut to the minute: 07:45:09
    // becomes 07:45.
    QCOMPARE(stored.actualReturnTime, QStringLiteral("2026-03-14 07:45"));

    // The desk's Check-In after the gate's phone wrote its own time over
    // the learner's real return.
    QString error;
    QVERIFY(!db.markGatePassReturned(p.id, QStringLiteral("2026-03-14 13:10"), &error));
    QCOMPARE(error,
        QStringLiteral("Gate pass %1 was already checked in at 2026-03-14 07:45.")
            .arg(DatabaseManager::gatePassSerial(p.id)));
    QCOMPARE(
        db.gatePasses(QString(), QString()).first().actualReturnTime, QStringLiteral("2026-03-14 07:45"));
}

void TestGatePasses::returningMissingPassFails()
{
    QString error;
    QVERIFY(!DatabaseManager::instance().markGatePassReturned(4242, QString(), &error));
    QCOMPARE(error, QStringLiteral("Gate pass not found."));
}

void TestGatePasses::deletingMissingPassSaysSo()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    QVERIFY(!db.deleteGatePass(4242, &error));
    QVERIFY2(error.contains(QLatin1String("already removed")), qPrintable(error));
    GatePassRecord p = pass();
    QVERIFY(db.saveGatePass(p));
    // The other half of the rule: a pass that exists is deleted and leaves the list.
    QVERIFY(db.deleteGatePass(p.id));
    QVERIFY(db.gatePasses(QString(), QString()).isEmpty());
}

void TestGatePasses::noticeDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    ParentNoticeRecord notice;
    notice.noticeType = QStringLiteral("FEE_REMINDER");
    notice.channel = QStringLiteral("SMS");
    notice.recipientName = QStringLiteral("Guardian");
    notice.recipientContact = QStringLiteral("0712000000");
    notice.title = QStringLiteral("Fees");
    notice.messageText = QStringLiteral("Balance due");
    QVERIFY(db.logParentNotice(notice));
    // The same record logged again, now with its own status and time. "yesterday" is no date, yet
    // it must be kept as written.
    notice.status = QStringLiteral("FAILED");
    notice.sentAt = QStringLiteral("yesterday");
    QVERIFY(db.logParentNotice(notice));

    const QList<ParentNoticeRecord> notices = db.parentNotices();
    QCOMPARE(notices.size(), 2);
    // Newest first: index 0 is the second notice, index 1 the one that got the defaults.
    QCOMPARE(notices.at(0).status, QStringLiteral("FAILED"));
    QCOMPARE(notices.at(0).sentAt, QStringLiteral("yesterday"));
    QCOMPARE(notices.at(1).status, QStringLiteral("SENT"));
    QCOMPARE(notices.at(1).sentAt, QStringLiteral("2026-03-14 07:45:09"));
    QCOMPARE(notices.at(1).studentAdmission, QString(""));
}

void TestGatePasses::noticeListKeepsHundredNewest()
{
    DatabaseManager &db = DatabaseManager::instance();
    ParentNoticeRecord notice;
    notice.noticeType = notice.channel = notice.recipientName = notice.recipientContact = notice.title
        = QStringLiteral("x");
    for (int i = 1; i <= 150; ++i) {
        notice.messageText = QString::number(i);
        QVERIFY(db.logParentNotice(notice));
    }
    const QList<ParentNoticeRecord> notices = db.parentNotices();
    QCOMPARE(notices.size(), 100);
    QCOMPARE(notices.first().messageText, QStringLiteral("150"));
    // 150 logged and 100 kept means numbers 150 down to 51, since 150 - 100 + 1 = 51.
    QCOMPARE(notices.last().messageText, QStringLiteral("51"));
}

void TestGatePasses::noticeWithUnfilledTextIsRefused()
{
    // Only the type is filled in. The channel, recipient and title are missing as well as the
    // message, and a missing message alone is accepted in the next test.
    ParentNoticeRecord notice;
    notice.noticeType = QStringLiteral("SMS_BROADCAST");
    QString error;
    QVERIFY(!DatabaseManager::instance().logParentNotice(notice, &error));
    QVERIFY(!error.isEmpty());
}

// A message sent with no text (a null string) used to leave no notice row:
// the null was bound into a NOT NULL column and the failure ignored.
void TestGatePasses::noticeOfAMessageWithoutTextIsKept()
{
    ParentNoticeRecord notice;
    notice.noticeType = notice.channel = notice.recipientName = notice.recipientContact = notice.title
        = QStringLiteral("x");
    // Guards the premise: if the record began with an empty string instead of a null one, the case
    // would go untested.
    QVERIFY(notice.messageText.isNull());
    QString error;
    QVERIFY2(DatabaseManager::instance().logParentNotice(notice, &error), qPrintable(error));
    QVERIFY2(DatabaseManager::instance().logParentNotices({notice, notice}, &error), qPrintable(error));
    const QList<ParentNoticeRecord> notices = DatabaseManager::instance().parentNotices();
    // One notice from the single call and two from the batch.
    QCOMPARE(notices.size(), 3);
    QCOMPARE(notices.first().messageText, QString(""));
}

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestGatePasses)
#include "tst_gatepasses.moc"
