// The open school replaced through the backup page (a backup restored, a
// consultant sandbox opened or left) while the window's event loop goes on:
// what arrives meanwhile is refused or held until the school stands, and the
// replacement itself still restores whole or changes nothing.
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/common/OtherSchoolBackup.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/lan/SchoolLanServer.h"
#include "core/security/SecurityUtils.h"
#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

int learnersNow()
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt();
}

// The files a restore or sandbox leaves beside the school while it works.
QStringList stagingFilesBeside(const QString &school)
{
    const QFileInfo file(school);
    QStringList found;
    for (const QString &name : file.absoluteDir().entryList(QDir::Files | QDir::Hidden)) {
        if (name.contains(QLatin1String(".restoring-")) || name.contains(QLatin1String(".replaced-"))
            || name.contains(QLatin1String(".pending-")))
            found << name;
    }
    return found;
}

// What the portal answers while the school is replaced this way.
QString portalNoticeDuring(const QString &replacement)
{
    if (replacement == QLatin1String("restore"))
        return QStringLiteral("The school's database is being restored. Try again in a moment.");
    if (replacement == QLatin1String("sandbox open"))
        return QStringLiteral("A consultant sandbox is being opened on the school computer. Try again in a "
                              "moment.");
    return QStringLiteral("The school's database is being opened again after a consultant sandbox. Try "
                          "again in a moment.");
}

// What an arrival found, and when.
struct Arrival
{
    bool ran = false;
    bool duringReplacement = false;
    int learners = -1;
    LanAnswer answer;
    QString refusal;
};

} // namespace

class TestSchoolReplacement : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void arrivalsDuringAReplacementAreRefusedOrHeld_data();
    void arrivalsDuringAReplacementAreRefusedOrHeld();
    void restoreOffTheWindowThreadIsWholeOrChangesNothing_data();
    void restoreOffTheWindowThreadIsWholeOrChangesNothing();
};

void TestSchoolReplacement::initTestCase()
{
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
}

void TestSchoolReplacement::init()
{
    openSignedInSchool(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
}

void TestSchoolReplacement::cleanup()
{
    closeSignedInSchool();
}

void TestSchoolReplacement::arrivalsDuringAReplacementAreRefusedOrHeld_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("arrival");
    for (const char *replacement : {"restore", "sandbox open", "sandbox leave"}) {
        for (const char *arrival : {"portal read", "portal write", "portal page", "window timer",
                 "second restore press", "handed-over file"})
            QTest::newRow(
                qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(replacement), QLatin1String(arrival))))
                << QString::fromLatin1(replacement) << QString::fromLatin1(arrival);
    }
}

// The long steps run off the window's thread while its loop goes on; what
// arrives meanwhile would find the school half closed or another file. The
// portal says so (503, try again shortly) without reading the school, a
// window timer and a file handed over wait and run once against the school
// that stands after, and a second restore is refused. Each arrival is sent
// from the event loop the replacement keeps going.
void TestSchoolReplacement::arrivalsDuringAReplacementAreRefusedOrHeld()
{
    QFETCH(QString, replacement);
    QFETCH(QString, arrival);
    // Started before the backup is made: a listening server makes the
    // school's access code where there is none, which a sandbox without one
    // would count as a change to ask about when left.
    SchoolLanServer server;
    QVERIFY(server.start(0));
    insertLearner(QStringLiteral("A1"));
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"));
    insertLearner(QStringLiteral("A2"));
    BackupAndPeriodPage page;
    page.openExternalFile(backup);
    if (replacement == QLatin1String("sandbox leave")) {
        prompts->accept();
        click(page, "openSandboxButton");
        QVERIFY(DatabaseManager::instance().isSandboxActive());
    }
    // The backup holds one learner, the school two.
    const int learnersAfter = replacement == QLatin1String("sandbox leave") ? 2 : 1;

    const bool portal = arrival.startsWith(QLatin1String("portal"));
    const QByteArray method = arrival == QLatin1String("portal write") ? "POST" : "GET";
    const QByteArray target = arrival == QLatin1String("portal read") ? "/api/status"
        : arrival == QLatin1String("portal write")                    ? "/api/login"
                                                                      : "/";
    const QByteArray body
        = method == "POST" ? QByteArrayLiteral(R"({"username":"grace","password":"x"})") : QByteArray();
    Arrival seen;
    const auto record = [&seen] {
        seen.ran = true;
        seen.duringReplacement = SchoolReplacement::inProgress();
        seen.learners = DatabaseManager::instance().isOpen() ? learnersNow() : -1;
    };
    bool sent = false;
    QMetaObject::invokeMethod(
        &page,
        [&] {
            sent = SchoolReplacement::inProgress();
            if (portal) {
                seen.answer = lanCall(server.serverPort(), method, target, QString(), body);
            } else if (arrival == QLatin1String("window timer")) {
                auto *timer = new QTimer(&page);
                timer->setSingleShot(true);
                QObject::connect(timer, &QTimer::timeout, &page, record);
                timer->start(1);
                QTest::qWait(50);
            } else if (arrival == QLatin1String("second restore press")) {
                bool declined = false;
                seen.ran = true;
                seen.duringReplacement
                    = !restoreBackupOfSchool(&page, backup, QString(), false, &seen.refusal, &declined);
            } else {
                SchoolReplacement::whenSettled(&page, record);
            }
        },
        Qt::QueuedConnection);

    if (replacement == QLatin1String("restore")) {
        prompts->press(QMessageBox::Yes).accept();
        click(page, "restoreButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    } else if (replacement == QLatin1String("sandbox open")) {
        prompts->accept();
        click(page, "openSandboxButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Consultant Sandbox Opened"));
    } else {
        click(page, "exitSandboxButton");
        QVERIFY(!DatabaseManager::instance().isSandboxActive());
    }
    QVERIFY2(sent, "the arrival came before or after the replacement, not during it");
    QVERIFY(!SchoolReplacement::inProgress());

    if (portal) {
        QCOMPARE(seen.answer.status, 503);
        QVERIFY2(seen.answer.head.contains("\r\nRetry-After: 5\r\n"), seen.answer.head.constData());
        const QString said = target == "/" ? QString::fromUtf8(seen.answer.body) : seen.answer.message();
        QCOMPARE(said, portalNoticeDuring(replacement));
        // Once the school stands the same request is served again (a
        // sandbox keeps the portal's records closed, as it always has).
        const LanAnswer again = lanCall(server.serverPort(), method, target, QString(), body);
        QVERIFY2(again.status != 503 || replacement == QLatin1String("sandbox open"), again.body.constData());
        QVERIFY(!again.message().contains(QLatin1String("Try again in a moment")));
        return;
    }
    if (arrival == QLatin1String("second restore press")) {
        QVERIFY(seen.duringReplacement);
        QVERIFY2(seen.refusal.contains(QLatin1String("is being replaced already")), qPrintable(seen.refusal));
        QCOMPARE(learnersNow(), learnersAfter);
        return;
    }
    // Held until the school stood, then run once against it.
    QTRY_VERIFY(seen.ran);
    QVERIFY(!seen.duringReplacement);
    QCOMPARE(seen.learners, learnersAfter);
    if (arrival == QLatin1String("window timer")) {
        seen.ran = false;
        QTest::qWait(30);
        QVERIFY(!seen.ran);
    }
}

void TestSchoolReplacement::restoreOffTheWindowThreadIsWholeOrChangesNothing_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("ownVaultKey");
    QTest::addColumn<bool>("restored");
    QTest::newRow("whole") << QString() << false << true;
    // The containers' key takes the school's vault key, read on the window's
    // thread and handed to the worker that opens and seals the containers.
    QTest::newRow("whole, the school's own vault key") << QString() << true << true;
    QTest::newRow("cut short") << "cut" << false << false;
    QTest::newRow("one byte changed") << "flip" << false << false;
    QTest::newRow("wrong password") << "password" << false << false;
    QTest::newRow("cut short, the school's own vault key") << "cut" << true << false;
}

void TestSchoolReplacement::restoreOffTheWindowThreadIsWholeOrChangesNothing()
{
    QFETCH(QString, damage);
    QFETCH(bool, ownVaultKey);
    QFETCH(bool, restored);
    DatabaseManager &db = DatabaseManager::instance();
    if (ownVaultKey)
        db.setSetting(QLatin1String(SecurityUtils::kBackupVaultKeySetting), QString(64, QLatin1Char('7')));
    for (int i = 0; i < 40; ++i)
        insertLearner(QStringLiteral("B%1").arg(i));
    db.setSetting(QStringLiteral("motto"), QStringLiteral("as backed up"));
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"), QStringLiteral("pw"));
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    if (damage == QLatin1String("cut")) {
        QVERIFY(file.resize(size / 2));
    } else if (damage == QLatin1String("flip")) {
        file.seek(size * 2 / 3);
        char byte = 0;
        QVERIFY(file.getChar(&byte));
        file.seek(size * 2 / 3);
        QVERIFY(file.putChar(char(byte ^ 0x20)));
    }
    file.close();
    insertLearner(QStringLiteral("C1"));
    db.setSetting(QStringLiteral("motto"), QStringLiteral("changed since"));

    BackupAndPeriodPage page;
    page.openExternalFile(backup);
    child<QLineEdit>(page, "restorePassword")
        ->setText(damage == QLatin1String("password") ? QStringLiteral("not it") : QStringLiteral("pw"));
    prompts->press(QMessageBox::Yes).accept();
    click(page, "restoreButton");
    QCOMPARE(prompts->last().title,
        restored ? QStringLiteral("Restore Complete") : QStringLiteral("Restore Failed"));
    QVERIFY(db.isOpen());
    QCOMPARE(learnersNow(), restored ? 40 : 41);
    QCOMPARE(db.setting(QStringLiteral("motto")),
        restored ? QStringLiteral("as backed up") : QStringLiteral("changed since"));
    QVERIFY(!SchoolReplacement::inProgress());
    QCOMPARE(stagingFilesBeside(db.dbPath()), QStringList());
    // The school that stands takes writes.
    QVERIFY(db.setSetting(QStringLiteral("motto"), QStringLiteral("written after")));
}

QTEST_MAIN(TestSchoolReplacement)
#include "tst_schoolreplacement.moc"
