// An attack on the CBC projects dialog's delete, which names the project it
// removes: another desk (python's sqlite3, a process of its own) writes the
// projects while the question is open, before the user's Yes.
#include "app/pages/assessments/CbcProjectsDialog.h"
#include "core/database/DatabaseManager.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Saves through the database manager, then looks the id up again by admission number. A failed
// save is only logged here, so it shows up later, when a project is saved for the id returned or
// the grid is searched for the learner.
int projectLearner(const QString &admissionNo, const QString &name)
{
    StudentRecord s;
    s.admissionNo = admissionNo;
    s.fullName = name;
    s.gender = QStringLiteral("Female");
    s.gradeLevel = QStringLiteral("Grade 7 (JSS)");
    s.stream = QStringLiteral("East");
    s.guardianPhone = QStringLiteral("0711000001");
    QString error;
    if (!DatabaseManager::instance().saveStudent(s, &error))
        qWarning("%s", qPrintable(error));
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admissionNo}).toInt();
}

// The projects as stored: learner's name and title, in id order.
QString projectsNow()
{
    // The inner query sorts by project id before group_concat joins the rows with a bar, which
    // gives for example "Gloria:Model 1|Felix:Model 2". It is an inner join, so a project whose
    // student_id matches no learner does not appear in the text.
    return scalarOf(QStringLiteral("SELECT group_concat(shown, '|') FROM (SELECT s.full_name || ':' || "
                                   "p.project_title AS shown FROM cbc_projects p JOIN students s ON s.id = "
                                   "p.student_id ORDER BY p.id)"))
        .toString();
}

} // namespace

class TestAttackCbcProjects : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row, so every row starts from a fresh database and the
    // writes of one row cannot reach the next.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_env->freshDatabase();
        DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
        DatabaseManager::instance().setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
        signInAs(QStringLiteral("Principal"));
        m_prompts = std::make_unique<PromptScript>();
    }
    void cleanup()
    {
        // The count has to be read before the reset below destroys the script that holds it.
        QCOMPARE(m_prompts->unexpected(), 0);
        m_prompts.reset();
        signInAs(QString(), QString(), 0, QString());
        m_env.reset();
    }
    void deleteRemovesOnlyTheProjectItNamed_data();
    void deleteRemovesOnlyTheProjectItNamed();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<PromptScript> m_prompts;
};

void TestAttackCbcProjects::deleteRemovesOnlyTheProjectItNamed_data()
{
    QTest::addColumn<QString>(
        "meanwhile"); // another desk's SQL while the question is open; @G Gloria's project, @F Felix
    QTest::addColumn<QString>("told"); // a part of what the user is told after Yes; empty: nothing
    // The whole table as projectsNow() gives it, so a row checks both that Gloria's project went
    // or stayed and that no other was touched.
    QTest::addColumn<QString>("after");
    QTest::newRow("nothing meanwhile") << ""
                                       << ""
                                       << "Felix:Model 2";
    // The added project gets the highest id, so it stands last in the expected text. Gloria's
    // project must still be the one removed, whatever place the new one would take in a freshly
    // read grid.
    QTest::newRow("a project added above")
        << "INSERT INTO cbc_projects (student_id, subject, project_title, term, academic_year, assessed_at) "
           "VALUES (@F, 'Science', 'Aaa Early', 'Term 1', '2026', '2026-01-01');"
        << ""
        << "Felix:Model 2|Felix:Aaa Early";
    // The question quotes the learner, the admission number and the title but not the score, so a
    // new score leaves its wording true and the delete goes through without a second prompt.
    QTest::newRow("its score changed") << "UPDATE cbc_projects SET score = 19 WHERE id = @G;"
                                       << ""
                                       << "Felix:Model 2";
    QTest::newRow("deleted at another desk") << "DELETE FROM cbc_projects WHERE id = @G;"
                                             << "already"
                                             << "Felix:Model 2";
    // The question named Gloria's "Model 1"; Yes removed whatever the row
    // had become at the other desk.
    QTest::newRow("given to another learner") << "UPDATE cbc_projects SET student_id = @F WHERE id = @G;"
                                              << "changed at another desk"
                                              << "Felix:Model 1|Felix:Model 2";
    // The id still exists but no longer carries the title the user agreed to remove, so the row
    // must stay, under its new title.
    QTest::newRow("retitled") << "UPDATE cbc_projects SET project_title = 'Bridge' WHERE id = @G;"
                              << "changed at another desk"
                              << "Gloria:Bridge|Felix:Model 2";
}

void TestAttackCbcProjects::deleteRemovesOnlyTheProjectItNamed()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, told);
    QFETCH(QString, after);
    const int gloria = projectLearner(QStringLiteral("ADM-1"), QStringLiteral("Gloria"));
    const int felix = projectLearner(QStringLiteral("ADM-2"), QStringLiteral("Felix"));
    int gloriasProject = 0;
    // Gloria's project is saved first and so has the lower id. The expected texts rely on this
    // order, as in "Felix:Model 1|Felix:Model 2", where her old project comes first.
    for (const int learner : {gloria, felix}) {
        CbcProjectRecord project;
        project.studentId = learner;
        project.subject = QStringLiteral("Mathematics");
        project.projectTitle = learner == gloria ? QStringLiteral("Model 1") : QStringLiteral("Model 2");
        project.score = 10;
        project.maxScore = 20;
        QVERIFY(DatabaseManager::instance().saveCbcProject(project));
        // The highest id is hers only at this point, before the loop goes on to save Felix's
        // project.
        if (learner == gloria)
            gloriasProject = scalarOf(QStringLiteral("SELECT MAX(id) FROM cbc_projects")).toInt();
    }
    // Built after both projects are saved and before the other desk writes, so its grid shows the
    // state the user decides on.
    CbcProjectsDialog dialog;
    QTableWidget *grid = child<QTableWidget>(&dialog, QStringLiteral("projectsGrid"));
    QVERIFY(grid);
    int row = -1;
    // The row is searched for by the learner's name, so the test does not depend on how the grid
    // is sorted.
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->item(r, 0)->text().startsWith(QLatin1String("Gloria")))
            row = r;
    }
    QVERIFY(row >= 0);
    // Both the current cell and the selection are put on Gloria's row, so the delete finds her
    // project whichever of the two it goes by.
    grid->setCurrentCell(row, 0);
    grid->selectRow(row);

    // The other desk writes while the question is open; the user answers Yes.
    QList<PromptRequest> asked;
    bool wrote = false;
    Prompt::setResponder([&](const PromptRequest &request) {
        asked << request;
        // Only the first prompt is the question. A later one is the message told after Yes; it
        // gets OK and returns here, so the other desk's SQL runs just once.
        if (asked.size() > 1)
            return PromptAnswer::pressed(QMessageBox::Ok);
        // An empty script counts as written. Otherwise the ids are filled into a copy, since
        // replace() changes the string it is called on: with id 1, "WHERE id = @G" becomes "WHERE
        // id = 1".
        wrote = meanwhile.isEmpty()
            || otherDeskWrites(QString(meanwhile)
                                   .replace(QStringLiteral("@G"), QString::number(gloriasProject))
                                   .replace(QStringLiteral("@F"), QString::number(felix)));
        return PromptAnswer::pressed(QMessageBox::Yes);
    });
    dialog.deleteSelectedProject();
    // The responder holds references to locals of this function, so it must not outlive them.
    Prompt::clearResponder();
    QVERIFY(!asked.isEmpty());
    QVERIFY2(wrote, "the other desk's write");
    // Compared in full, because the delete is judged by what this sentence named: learner,
    // admission number and title.
    QCOMPARE(asked.first().text,
        QStringLiteral("Remove the portfolio project record of Gloria (ADM-1): \"Model 1\"?"));
    // A delete that goes through asks once and says nothing more. One that is refused must show
    // exactly one further prompt, containing the expected words.
    if (told.isEmpty()) {
        QCOMPARE(asked.size(), 1);
    } else {
        QCOMPARE(asked.size(), 2);
        QVERIFY2(asked.last().text.contains(told), qPrintable(asked.last().text));
    }
    QCOMPARE(projectsNow(), after);
}

QTEST_MAIN(TestAttackCbcProjects)
#include "tst_attackcbcprojects.moc"
