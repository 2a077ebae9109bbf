// While the attendance page asks whether to save the register shown before
// another opens, a punch, a phone's posting or the window's refresh timer
// must not reload the page under the question: the answer acts on the
// register the question named, and the reload runs after it.
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/pages/attendance/AttendancePage.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppResources.h"
#include "core/ui/Prompt.h"

#include "support/LanEndpointClient.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace orvanta;

namespace {

const QDate kQuestionDay = test::defaultTestNow().date();

QString isoDay(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// A learner's stored status on a date; empty without a mark.
QString storedStatusOn(int learnerId, const QDate &date = kQuestionDay)
{
    AttendanceRecord mark;
    if (!DatabaseManager::instance().attendanceForDate(learnerId, isoDay(date), &mark))
        return QString();
    return mark.status;
}

// "admission status" of every register row, as shown.
QStringList rowsUnder(AttendancePage *page)
{
    auto *table = page->findChild<QTableWidget *>(QStringLiteral("registerTable"));
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, 0)->text() + QLatin1Char(' ') + table->item(row, 4)->text();
    return rows;
}

QString choiceOn(AttendancePage *page)
{
    return page->findChild<QComboBox *>(QStringLiteral("gradeFilter"))->currentText() + QLatin1Char(' ')
        + page->findChild<QComboBox *>(QStringLiteral("streamFilter"))->currentText() + QLatin1Char(' ')
        + isoDay(page->findChild<QDateEdit *>(QStringLiteral("registerDate"))->date());
}

} // namespace

class TestRegisterUnderQuestion : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answerActsOnTheRegisterTheQuestionNamed_data();
    void answerActsOnTheRegisterTheQuestionNamed();

private:
    int m_amina = 0;
    int m_chebet = 0;
    int m_daudi = 0;
};

void TestRegisterUnderQuestion::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestRegisterUnderQuestion::init()
{
    startShellTest();
    BiometricDeviceManager::instance()->forgetRecentPunches();
    m_amina = test::insertLearner(QStringLiteral("A-001"), QStringLiteral("Amina Wanjiru"));
    m_chebet = test::insertLearner(
        QStringLiteral("B-001"), QStringLiteral("Chebet Koech"), QStringLiteral("Grade 5"));
    m_daudi = test::insertLearner(
        QStringLiteral("B-002"), QStringLiteral("Daudi Mwangi"), QStringLiteral("Grade 5"));
    QVERIFY(m_amina > 0 && m_chebet > 0 && m_daudi > 0);
    QVERIFY(test::addAccount(QStringLiteral("admin"), QStringLiteral("Pass#2026"), QStringLiteral("Principal"),
        QStringLiteral("Phone Principal")));
    QVERIFY(SchoolLanServer::instance()->start(0));
}

void TestRegisterUnderQuestion::cleanup()
{
    SchoolLanServer::instance()->stop();
    finishShellTest();
}

void TestRegisterUnderQuestion::answerActsOnTheRegisterTheQuestionNamed_data()
{
    QTest::addColumn<QString>("arrival"); // what comes while the question is open
    QTest::addColumn<bool>("moveDate");   // the date is moved instead of the grade
    QTest::addColumn<int>("answer");

    for (const char *arrival : {"punch", "portal posting", "refresh timer"}) {
        QTest::addRow("%s, Save", arrival) << QString::fromLatin1(arrival) << false << int(QMessageBox::Save);
        QTest::addRow("%s, Cancel", arrival) << QString::fromLatin1(arrival) << false << int(QMessageBox::Cancel);
    }
    // A link handed over switches the window to another page and back while
    // the question waits; the page's reload still waits for the answer.
    QTest::newRow("punch, page switched away and back, Save")
        << QStringLiteral("punch, switched away and back") << false << int(QMessageBox::Save);
    QTest::newRow("punch, page switched away and back, Cancel")
        << QStringLiteral("punch, switched away and back") << false << int(QMessageBox::Cancel);
    QTest::newRow("date moved, punch, Save") << QStringLiteral("punch") << true << int(QMessageBox::Save);
    QTest::newRow("date moved, refresh timer, Cancel")
        << QStringLiteral("refresh timer") << true << int(QMessageBox::Cancel);
}

void TestRegisterUnderQuestion::answerActsOnTheRegisterTheQuestionNamed()
{
    QFETCH(QString, arrival);
    QFETCH(bool, moveDate);
    QFETCH(int, answer);

    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(5));
    auto *page = qobject_cast<AttendancePage *>(w.pageWidget(5));
    QVERIFY(page);
    const QString opened = QStringLiteral("Grade 4 East ") + isoDay(kQuestionDay);
    QCOMPARE(choiceOn(page), opened);
    auto *table = page->findChild<QTableWidget *>(QStringLiteral("registerTable"));
    table->item(0, 4)->setText(QStringLiteral("Absent"));
    QVERIFY(page->hasUnsavedEdits());

    const QString token = SchoolLanServer::instance()->issueSessionToken(
        QStringLiteral("admin"), QStringLiteral("Principal"));
    int loadsUnderQuestion = -1;
    int loadsAtAnswer = -1;
    QString choiceUnderQuestion;
    QStringList rowsUnderQuestion;
    QStringList titles;
    Prompt::setResponder([&](const PromptRequest &request) {
        titles << request.title;
        if (request.title != QLatin1String("Unsaved Changes"))
            return PromptAnswer::pressed(QMessageBox::Ok);
        const int before = page->registerLoadCount();
        if (arrival.startsWith(QLatin1String("punch"))) {
            // Daudi of Grade 5 punches in at the gate.
            BiometricDeviceManager::instance()->processPunch(QStringLiteral("Main Gate"),
                QStringLiteral("10.0.0.9:4370"),
                test::scalarOf(QStringLiteral("SELECT admission_no FROM students WHERE id = ?"), {m_daudi}).toString(),
                QStringLiteral("FINGERPRINT"),
                QDateTime(kQuestionDay, QTime(7, 10)));
            if (arrival.endsWith(QLatin1String("switched away and back"))) {
                QTest::qWait(MainWindow::lanRefreshBurstMs + 200);
                w.switchToPage(0);
                QTest::qWait(50);
                w.switchToPage(5);
            }
        } else if (arrival == QLatin1String("portal posting")) {
            const test::LanAnswer posted = test::lanPost(SchoolLanServer::instance()->serverPort(),
                "/api/mark-attendance", token,
                QJsonObject{{QStringLiteral("records"),
                    QJsonArray{QJsonObject{
                        {QStringLiteral("student_id"), m_chebet}, {QStringLiteral("status"), "Absent"}}}}});
            if (posted.status != 200)
                qWarning("posting answered %d: %s", posted.status, posted.body.constData());
        } else {
            // The window's burst reload follows a write to what the page
            // reads: another desk's commit counts as a write to every table.
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherDesk"));
                other.setDatabaseName(
                    QSqlDatabase::database(DatabaseManager::instance().connectionName()).databaseName());
                bool wrote = other.open();
                if (wrote) {
                    QSqlQuery write(other);
                    wrote = write.exec(QStringLiteral(
                        "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('other_desk_probe', '1')"));
                }
                if (!wrote)
                    qWarning("the other desk could not write the school");
                other.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("otherDesk"));
            w.findChild<QTimer *>(QStringLiteral("lanRefreshTimer"))->start();
        }
        // Long enough for the punch's and the window's refresh timers.
        QTest::qWait(MainWindow::lanRefreshBurstMs + 200);
        loadsUnderQuestion = page->registerLoadCount() - before;
        choiceUnderQuestion = choiceOn(page);
        rowsUnderQuestion = rowsUnder(page);
        loadsAtAnswer = page->registerLoadCount();
        return PromptAnswer::pressed(QMessageBox::StandardButton(answer));
    });

    const QDate otherDate = kQuestionDay.addDays(-1);
    if (moveDate)
        page->findChild<QDateEdit *>(QStringLiteral("registerDate"))->setDate(otherDate);
    else
        page->findChild<QComboBox *>(QStringLiteral("gradeFilter"))->setCurrentText(QStringLiteral("Grade 5"));
    QTest::qWait(50);

    QVERIFY2(titles.contains(QStringLiteral("Unsaved Changes")), qPrintable(titles.join(", ")));
    // Nothing reloaded the page under its question, and the question's
    // register stood on screen with the user's edit.
    QCOMPARE(loadsUnderQuestion, 0);
    QCOMPARE(choiceUnderQuestion, opened);
    QCOMPARE(rowsUnderQuestion, QStringList{QStringLiteral("A-001 Absent")});
    // What came meanwhile is in the school as it came.
    QCOMPARE(storedStatusOn(m_chebet), arrival == QLatin1String("portal posting") ? QStringLiteral("Absent") : QString());
    QCOMPARE(storedStatusOn(m_daudi).isEmpty(), !arrival.startsWith(QLatin1String("punch")));

    if (answer == QMessageBox::Save) {
        // The register the question named was stored, and only it.
        QCOMPARE(storedStatusOn(m_amina), QStringLiteral("Absent"));
        QCOMPARE(storedStatusOn(m_amina, otherDate), QString());
        QVERIFY(titles.contains(QStringLiteral("Attendance Saved")));
        QCOMPARE(choiceOn(page),
            moveDate ? QStringLiteral("Grade 4 East ") + isoDay(otherDate)
                     : QStringLiteral("Grade 5 East ") + isoDay(kQuestionDay));
        QVERIFY(!page->hasUnsavedEdits());
    } else {
        // Cancel: back on the register named, its edit still there.
        QCOMPARE(storedStatusOn(m_amina), QString());
        QCOMPARE(choiceOn(page), opened);
        QCOMPARE(rowsUnder(page), QStringList{QStringLiteral("A-001 Absent")});
        QVERIFY(page->hasUnsavedEdits());
    }
    // The reload asked under the question ran once it was answered.
    QVERIFY2(page->registerLoadCount() > loadsAtAnswer,
        qPrintable(QStringLiteral("%1 loads, %2 at the answer").arg(page->registerLoadCount()).arg(loadsAtAnswer)));
    Prompt::clearResponder();
}

QTEST_MAIN(TestRegisterUnderQuestion)
#include "tst_registerunderquestion.moc"
