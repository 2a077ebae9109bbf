// The attendance register is shown; another desk (python3 on the school
// file) removes a learner of it, or moves the learner out of the school; the
// user then marks and saves. Each mark goes to the learner its row showed,
// never to the one that took the row's place, and the learner gone gets none
// and is named.
#include "app/pages/attendance/AttendancePage.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

constexpr int kRegisterStatusColumn = 4;

QString markOfTheDay(int learnerId, const QString &date)
{
    AttendanceRecord mark;
    if (!DatabaseManager::instance().attendanceForDate(learnerId, date, &mark))
        return QString();
    return mark.status;
}

} // namespace

class TestAttackRegisterGone : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    void init() { openSignedInSchool(QDateTime(QDate(2026, 3, 16), QTime(8, 0))); }
    void cleanup() { closeSignedInSchool(); }
    void marksGoToTheLearnerTheRowShowed_data();
    void marksGoToTheLearnerTheRowShowed();
};

void TestAttackRegisterGone::marksGoToTheLearnerTheRowShowed_data()
{
    QTest::addColumn<QString>("meanwhile"); // what the other desk does to Brian (%1: his id)
    QTest::addColumn<bool>("markAll");      // Mark All Present, else Chebet's row set to Absent
    QTest::newRow("deleted, one row marked") << "DELETE FROM students WHERE id = %1;" << false;
    QTest::newRow("deleted, Mark All Present") << "DELETE FROM students WHERE id = %1;" << true;
    QTest::newRow("transferred, one row marked")
        << "UPDATE students SET status = 'Transferred' WHERE id = %1;" << false;
}

void TestAttackRegisterGone::marksGoToTheLearnerTheRowShowed()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, markAll);
    ClassStreamRecord stream;
    stream.gradeLevel = QStringLiteral("Grade 4");
    stream.streamName = QStringLiteral("East");
    QVERIFY(DatabaseManager::instance().saveClassStream(stream));
    const int amina
        = insertLearner(QStringLiteral("A-001"), QStringLiteral("Amina"), QStringLiteral("Grade 4"));
    const int brian
        = insertLearner(QStringLiteral("A-002"), QStringLiteral("Brian"), QStringLiteral("Grade 4"));
    const int chebet
        = insertLearner(QStringLiteral("A-003"), QStringLiteral("Chebet"), QStringLiteral("Grade 4"));
    const QString day = QStringLiteral("2026-03-16");

    AttendancePage page;
    auto *table = child<QTableWidget>(&page, "registerTable");
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Brian"));
    QVERIFY(otherDeskWrites(meanwhile.arg(brian)));

    if (markAll) {
        click(&page, "markAllPresentButton");
    } else {
        table->item(2, kRegisterStatusColumn)->setText(QStringLiteral("Absent"));
        table->item(1, kRegisterStatusColumn)->setText(QStringLiteral("Late"));
        // Brian's own mark was changed: nothing is saved, Brian is named in a sentence of
        // its own, and the register is read again keeping Chebet's mark.
        prompts->accept();
        click(&page, "saveRegisterButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Register Not Saved"));
        QVERIFY2(prompts->last().text.startsWith(QStringLiteral("Brian"))
                && prompts->last().text.contains(QStringLiteral(". Nothing was saved")),
            qPrintable(prompts->last().text));
        QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM attendance")).toInt(), 0);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(1, kRegisterStatusColumn)->text(), QStringLiteral("Absent"));
    }
    prompts->accept();
    click(&page, "saveRegisterButton");
    QVERIFY2(prompts->last().title == QStringLiteral("Attendance Saved"), qPrintable(prompts->last().text));
    if (markAll)
        QVERIFY2(prompts->last().text.contains(QStringLiteral("Brian")), qPrintable(prompts->last().text));
    QCOMPARE(markOfTheDay(amina, day), QStringLiteral("Present"));
    QCOMPARE(markOfTheDay(chebet, day), markAll ? QStringLiteral("Present") : QStringLiteral("Absent"));
    QCOMPARE(markOfTheDay(brian, day), QString());
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM attendance")).toInt(), 2);
    // The register now shows who stands.
    QCOMPARE(table->rowCount(), 2);
}

QTEST_MAIN(TestAttackRegisterGone)
#include "tst_attackregistergone.moc"
