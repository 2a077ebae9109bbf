// A batch's progress box and its steps tick cover the batch from its first
// step to its commit: the steps that run between two of the batch's own
// reports (a safety backup sealed before the transaction opens, the
// transaction's commit) are handed to a thread of their own while the box,
// saying what the step does, goes on painting and ticking. Each action is
// driven through its page, every dialog answered by the prompt script.
// Each step handed to a thread is held there until the window's tick has
// been seen during it (or for seconds, when no tick comes): so a tick is
// known to run during the backup and during the commit, whatever the
// machine's speed.
#include "app/pages/assessments/MarksImportDialog.h"
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/settings/SettingsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/OffThreadWork.h"
#include "core/security/SecurityUtils.h"
#include "core/ui/TransactionProgress.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const QString kStepsSealing = QStringLiteral("Saving an encrypted backup of the school\u2026");
const QString kStepsCommitting = QStringLiteral("Saving the changes to the school's file\u2026");

// The progress box standing on screen, as "objectName: label"; empty when
// none is shown.
QString stepsBoxShown()
{
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *box = qobject_cast<QProgressDialog *>(widget);
        if (box && box->isVisible())
            return box->objectName() + QStringLiteral(": ") + box->labelText();
    }
    return QString();
}

// Watches the window's steps tick while an action runs. A step the action
// hands to a thread from the window's is held on its thread until a tick
// has been seen during it; what the box said then is kept, in order.
class StepsTickWatch
{
public:
    StepsTickWatch()
    {
        ActionSteps::addStepsTickWork(m_owner.get(), [this] { tick(); });
        OffThreadWork::setWorkHookForTests([this](const QString &what) { holdUntilTicked(what); });
    }
    ~StepsTickWatch() { OffThreadWork::setWorkHookForTests(nullptr); }
    StepsTickWatch(const StepsTickWatch &) = delete;
    StepsTickWatch &operator=(const StepsTickWatch &) = delete;

    // What the box said at the first tick of each step held.
    QStringList heldSteps() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_heldSteps;
    }
    // Steps no tick came for.
    QStringList untickedSteps() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_unticked;
    }
    // Ticks of the batch's own reports, between its steps.
    int ticksBetweenSteps() const { return m_ticksBetween; }
    // Ticks that found no box shown.
    int ticksWithoutBox() const { return m_withoutBox; }

private:
    // On the window's thread.
    void tick()
    {
        const QString shown = stepsBoxShown();
        if (shown.isEmpty())
            ++m_withoutBox;
        // A step's box says the step from the wait's first tick on, before
        // its thread may have reached the hold.
        if (!shown.endsWith(kStepsSealing) && !shown.endsWith(kStepsCommitting))
            ++m_ticksBetween;
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_held.isEmpty() && !m_ticked) {
            m_ticked = true;
            m_heldSteps.append(shown);
            m_wake.notify_all();
        }
    }

    // On the step's thread.
    void holdUntilTicked(const QString &what)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_held = what;
        m_ticked = false;
        if (!m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_ticked; }))
            m_unticked.append(what);
        m_held.clear();
    }

    std::unique_ptr<QObject> m_owner = std::make_unique<QObject>();
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QString m_held;
    bool m_ticked = false;
    QStringList m_heldSteps;
    QStringList m_unticked;
    int m_ticksBetween = 0;
    int m_withoutBox = 0;
};

void pressStepsSave(QDialog *dialog)
{
    QDialogButtonBox *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QPushButton *save = buttons->button(QDialogButtonBox::Save);
    QVERIFY(save);
    save->click();
}

} // namespace

class TestWorkBoxes : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void theBoxAndTheTickCoverEveryStepToTheCommit_data();
    void theBoxAndTheTickCoverEveryStepToTheCommit();
    void aStepHandedToAThreadEndsAsItWouldWhereItStood_data();
    void aStepHandedToAThreadEndsAsItWouldWhereItStood();
};

void TestWorkBoxes::initTestCase()
{
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
}

void TestWorkBoxes::init()
{
    openSignedInSchool(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
    insertLearner(QStringLiteral("A1"), QString(), QStringLiteral("Grade 4"));
    FeeStructureRecord item;
    item.gradeLevel = QStringLiteral("Grade 4");
    item.term = QStringLiteral("Term 1");
    item.academicYear = QStringLiteral("2026");
    item.votehead = QStringLiteral("Tuition");
    item.amount = 1000;
    QVERIFY(db.addFeeStructureItem(item));
}

void TestWorkBoxes::cleanup()
{
    closeSignedInSchool();
}

void TestWorkBoxes::theBoxAndTheTickCoverEveryStepToTheCommit_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("heldSteps");
    QTest::addColumn<bool>("reportsBetween");
    QTest::addColumn<QString>("outcome");
    const auto in = [](const char *box, const QStringList &steps) {
        QStringList shown;
        for (const QString &step : steps)
            shown.append(QString::fromLatin1(box) + QStringLiteral(": ") + step);
        return shown;
    };
    // The backup's file is sealed, then its record written.
    QTest::newRow("a backup from the backup page")
        << "backup page" << in("backupProgress", {kStepsSealing, kStepsCommitting}) << false
        << "Encrypted Backup Created";
    QTest::newRow("a backup from the settings page")
        << "settings page" << in("backupProgress", {kStepsSealing, kStepsCommitting}) << false
        << "Backup Created";
    // The safety backup and its record, the closing, its billing.
    QTest::newRow("closing a term with its billing")
        << "close"
        << in("periodCloseProgress", {kStepsSealing, kStepsCommitting, kStepsCommitting, kStepsCommitting})
        << true << "Period Closed Successfully";
    // Its box stood only from its first report, after the safety backup.
    QTest::newRow("applying a closing package")
        << "package" << in("packageApplyProgress", {kStepsSealing, kStepsCommitting, kStepsCommitting})
        << true << "Period-Closing Package Applied";
    // It showed a wait cursor and no box at all.
    QTest::newRow("importing marks") << "marks" << in("marksImportProgress", {kStepsCommitting}) << true
                                     << "Marksheet Import Complete";
}

void TestWorkBoxes::theBoxAndTheTickCoverEveryStepToTheCommit()
{
    QFETCH(QString, action);
    QFETCH(QStringList, heldSteps);
    QFETCH(bool, reportsBetween);
    QFETCH(QString, outcome);
    DatabaseManager &db = DatabaseManager::instance();
    const QString package = env->path(QStringLiteral("close.orvclose"));
    if (action == QLatin1String("package")) {
        PeriodCloseRequest request;
        request.targetYear = QStringLiteral("2026");
        request.targetTerm = QStringLiteral("Term 2");
        request.promoteClasses = true;
        QString error;
        QVERIFY2(db.exportPeriodClosePackage(package, request, QString(), &error), qPrintable(error));
    }

    std::unique_ptr<StepsTickWatch> watch = std::make_unique<StepsTickWatch>();
    if (action == QLatin1String("backup page")) {
        BackupAndPeriodPage page;
        prompts->choose(env->path(QStringLiteral("made.orvbackup"))).accept();
        click(page, "createBackupButton");
    } else if (action == QLatin1String("settings page")) {
        SettingsPage page;
        prompts->choose(env->path(QStringLiteral("made.orvbackup"))).choose(QString()).accept();
        click(page, "createBackupButton");
    } else if (action == QLatin1String("close")) {
        BackupAndPeriodPage page;
        child<QComboBox>(page, "targetTerm")->setCurrentText(QStringLiteral("Term 2"));
        child<QLineEdit>(page, "targetYear")->setText(QStringLiteral("2026"));
        prompts->press(QMessageBox::Yes).choose(env->path(QStringLiteral("safety.orvbackup"))).accept();
        click(page, "closePeriodButton");
    } else if (action == QLatin1String("package")) {
        BackupAndPeriodPage page;
        prompts->press(QMessageBox::Yes).accept();
        page.openExternalFile(package);
    } else if (action == QLatin1String("marks")) {
        QString sheet = QStringLiteral("AdmissionNo,Subject,Score\n");
        for (int i = 0; i < 30; ++i)
            sheet += QStringLiteral("A1,Mathematics,%1\n").arg(50 + i);
        prompts->act([sheet](const PromptRequest &request) {
            child<QTextEdit>(request.dialog, QStringLiteral("pasteBox"))->setPlainText(sheet);
            pressStepsSave(request.dialog);
        });
        prompts->accept();
        QVERIFY(MarksImportDialog::run(nullptr, {}));
    }
    QCOMPARE(prompts->last().title, outcome);
    QCOMPARE(watch->untickedSteps(), QStringList());
    QCOMPARE(watch->heldSteps(), heldSteps);
    QCOMPARE(watch->ticksBetweenSteps() > 0, reportsBetween);
    QCOMPARE(watch->ticksWithoutBox(), 0);
    watch.reset();
    // The boxes are gone with their actions.
    QCOMPARE(stepsBoxShown(), QString());
    QVERIFY(!ActionSteps::underWay());
}

void TestWorkBoxes::aStepHandedToAThreadEndsAsItWouldWhereItStood_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("handedOver");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("stored");
    // Rows a deferred rule refuses at the commit: the refusal is the
    // commit's failure, with the database's reason, and nothing stays.
    QTest::newRow("a commit the database refuses, under a box")
        << "refused" << 1 << "FOREIGN KEY constraint failed" << 0;
    QTest::newRow("a commit the database refuses, no box")
        << "refused, no box" << 0 << "FOREIGN KEY constraint failed" << 0;
    QTest::newRow("a commit under a box") << "kept" << 1 << "" << 1;
    // With no box to go on painting, a commit stays on the window's thread.
    QTest::newRow("a commit with no box") << "kept, no box" << 0 << "" << 1;
    // The tick's work closed the box while the step waited: the wait goes
    // on to the step's end and touches nothing of the box.
    QTest::newRow("the box gone while a step waits") << "box gone" << 1 << "" << 0;
}

void TestWorkBoxes::aStepHandedToAThreadEndsAsItWouldWhereItStood()
{
    QFETCH(QString, shape);
    QFETCH(int, handedOver);
    QFETCH(QString, error);
    QFETCH(int, stored);
    std::atomic_int handed{0};
    OffThreadWork::setWorkHookForTests([&handed](const QString &) { ++handed; });
    const auto noHook = qScopeGuard([] { OffThreadWork::setWorkHookForTests(nullptr); });
    std::optional<TransactionProgress> box;
    if (!shape.endsWith(QLatin1String("no box")))
        box.emplace(
            QStringLiteral("Working..."), QStringLiteral("Working"), QStringLiteral("workProgress"), nullptr);
    QString failure;
    if (shape == QLatin1String("box gone")) {
        QObject owner;
        ActionSteps::addStepsTickWork(&owner, [&box] { box.reset(); });
        bool ended = false;
        OffThreadWork::run(QStringLiteral("Waiting\u2026"), [&ended] {
            QThread::msleep(100);
            ended = true;
        });
        QVERIFY(ended);
        QVERIFY(!box);
    } else {
        const QSqlDatabase database = testConnection();
        TransactionGuard tx(database);
        QVERIFY(tx.isActive());
        QSqlQuery q(database);
        QVERIFY(q.exec(QStringLiteral("PRAGMA defer_foreign_keys = ON")));
        const int learner = shape.startsWith(QLatin1String("refused"))
            ? 999999
            : scalarOf(QStringLiteral("SELECT MIN(id) FROM students")).toInt();
        QVERIFY2(
            q.exec(QStringLiteral("INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                                  "payment_method, reference_code, amount, term, academic_year, tx_date, "
                                  "recorded_by) VALUES ('R-STEP', %1, 'INVOICE', 'Tuition', 'Invoice', "
                                  "'STEP', 10, 'Term 1', '2026', '2026-03-14', 'test')")
                       .arg(learner)),
            qPrintable(q.lastError().text()));
        QCOMPARE(tx.commit(&failure), error.isEmpty());
        QVERIFY2(failure.contains(error), qPrintable(failure));
    }
    QCOMPARE(handed.load(), handedOver);
    if (box)
        box->close();
    box.reset();
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE receipt_no = 'R-STEP'")).toInt(),
        stored);
    QVERIFY(!ActionSteps::transactionOpen());
    QVERIFY(!ActionSteps::underWay());
}

QTEST_MAIN(TestWorkBoxes)
#include "tst_workboxes.moc"
