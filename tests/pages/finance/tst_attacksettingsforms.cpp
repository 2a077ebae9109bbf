// An attack on the forms that write settings through mergeSettingsEdit (Fee
// Notices' payment instructions): another desk (python's sqlite3, a process
// of its own) holds the file's write lock with its change made but not yet
// committed while this desk saves. Compared outside the save's transaction,
// the form read the old text, waited for the lock and wrote the user's text
// over the other desk's.
#include "app/pages/finance/FeeNoticesDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "support/LearnerRows.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

// Another desk: takes the write lock, stores `text` as the payment
// instructions and commits only `holdMs` later.
class LockHoldingDesk
{
public:
    LockHoldingDesk(const QString &text, int holdMs)
    {
        m_python.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys, time\n"
                               "c = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)\n"
                               "c.execute('BEGIN IMMEDIATE')\n"
                               "c.execute(\"UPDATE school_settings SET value = ? WHERE key = "
                               "'payment_instructions'\", (sys.argv[2],))\n"
                               "print('locked', flush=True)\n"
                               "time.sleep(int(sys.argv[3]) / 1000.0)\n"
                               "c.execute('COMMIT')\n"),
                DatabaseManager::instance().dbPath(), text, QString::number(holdMs)});
    }
    ~LockHoldingDesk() { m_python.waitForFinished(20000); }
    bool locked()
    {
        while (!m_python.canReadLine()) {
            if (!m_python.waitForReadyRead(10000))
                return false;
        }
        return m_python.readLine().trimmed() == "locked";
    }
    bool finished() { return m_python.waitForFinished(20000) && m_python.exitCode() == 0; }

private:
    QProcess m_python;
};

} // namespace

class TestAttackSettingsForms : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<test::TestEnvironment>();
        m_env->freshDatabase();
        QVERIFY(DatabaseManager::instance().setSetting(
            QStringLiteral("payment_instructions"), QStringLiteral("Paybill 247247")));
    }
    void cleanup() { m_env.reset(); }
    void theSaveComparesWithWhatStandsInItsOwnTransaction();
    void aMergeOutsideASaveIsRefused();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

// The other desk's change lands while this desk's save waits for the lock:
// the save compares with it and refuses, naming it, instead of writing over it.
void TestAttackSettingsForms::theSaveComparesWithWhatStandsInItsOwnTransaction()
{
    QVERIFY(test::insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Amani Otieno")) > 0);
    test::PromptScript script;
    FeeNoticesDialog dialog;
    // Every enrolled learner: the sheets have someone to print for.
    dialog.findChild<QComboBox *>(QStringLiteral("targetCombo"))->setCurrentIndex(2);
    dialog.findChild<QLineEdit *>(QStringLiteral("channelsEdit"))
        ->setText(QStringLiteral("Paybill 247247; KCB 1102"));
    LockHoldingDesk desk(QStringLiteral("Paybill 522522"), 1500);
    QVERIFY(desk.locked());
    script.accept();
    script.cancel();
    dialog.printFeeNoticeSheets();
    QVERIFY(desk.finished());
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("payment_instructions")),
        QStringLiteral("Paybill 522522"));
    QVERIFY(!script.requests().isEmpty());
    QCOMPARE(script.requests().first().title, QStringLiteral("Payment Instructions Changed"));
    QVERIFY2(script.requests().first().text.contains(QLatin1String("Paybill 522522")),
        qPrintable(script.requests().first().text));
}

// The seam compares; the caller writes. Outside the caller's transaction
// nothing holds the two together, so the seam refuses to compare there.
void TestAttackSettingsForms::aMergeOutsideASaveIsRefused()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QList<DatabaseManager::SettingEdit> edits{{QStringLiteral("payment_instructions"),
        QStringLiteral("payment instructions"), QStringLiteral("Paybill 247247"), QStringLiteral("Till 1")}};
    QHash<QString, QString> merged;
    QString error;
    QVERIFY(!db.mergeSettingsEdit(edits, {}, QStringLiteral("the fee notices"), &merged, &error));
    QVERIFY2(error.contains(QLatin1String("the fee notices")), qPrintable(error));
    QVERIFY(merged.isEmpty());
    {
        TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
        QVERIFY(tx.isActive());
        QVERIFY2(db.mergeSettingsEdit(edits, {}, QStringLiteral("the fee notices"), &merged, &error),
            qPrintable(error));
        tx.rollback();
    }
    QCOMPARE(merged.value(QStringLiteral("payment_instructions")), QStringLiteral("Till 1"));
}

QTEST_MAIN(TestAttackSettingsForms)
#include "tst_attacksettingsforms.moc"
