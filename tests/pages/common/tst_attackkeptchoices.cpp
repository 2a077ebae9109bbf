// Taken from outside: what the window's reload puts back, and what a form
// writes of a record it could not show, when another desk writes the same
// school file meanwhile. The other desk is a separate process (python3's
// sqlite3) on the school file, as a second computer on a shared folder is.
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/SchoolRegistrationDialog.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "app/pages/examstudio/ExamStudioPage.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppResources.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/ShellFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The first row of `view` whose cells hold `text`, or -1.
int attackRowHolding(const QAbstractItemView *view, const QString &text)
{
    // Cells are read row by row, left to right, and `text` may stand anywhere in a cell, case
    // included, so a short text can match an earlier row than the one meant. The row counts in the
    // view's own model as it stands now: a reload or a sort can make it stale.
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->index(row, column).data().toString().contains(text))
                return row;
        }
    }
    // A row of -1 must not reach index() or selectRow(); callers check for it first.
    return -1;
}

// What a list shows chosen: the texts of its one chosen row, "(nothing)",
// or how many rows.
QString attackChosenText(const QAbstractItemView *view)
{
    // selectedRows() lists only rows selected in full, so one selected cell of a wider table reads
    // as "(nothing)". That is why the tests select with the Rows flag.
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return QStringLiteral("(nothing)");
    if (rows.size() > 1)
        return QStringLiteral("%1 rows").arg(rows.size());
    // The choice is told by its contents, not its row number: a chosen row that moves in a reload
    // still compares equal, while another record in the same place does not. Cells "A", "" and "5"
    // give "A |  | 5".
    QStringList cells;
    for (int column = 0; column < view->model()->columnCount(); ++column)
        cells << view->model()->index(rows.first().row(), column).data().toString();
    return cells.join(QStringLiteral(" | "));
}

// Finds a field of the dialog behind a prompt by type and object name. The result is null, with a
// warning naming the field, when the prompt carries no dialog or the dialog has no such child.
template <typename T> T *attackField(const PromptRequest &request, const char *name)
{
    T *widget = request.dialog ? request.dialog->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!widget)
        qWarning("no dialog field named %s", name);
    return widget;
}

} // namespace

// Most tests here take the same path: store a starting state, open the window on a page, make a
// choice, have otherDeskWrites change the school file, run reloadAsAPostingDoes, then compare the
// widgets and often the stored values. QObject stands first among the bases because moc requires
// it; the shell base is private, as only the tests use what it lends.
class TestAttackKeptChoices : public QObject, private ShellTestBase
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test, while init and cleanup run around every test
    // and around every data row of a test.
    void initTestCase();
    void init();
    void cleanup();

    // Reload seam: a picker that shows a stored value is put back to what
    // it showed before another desk changed the value; a save then writes
    // the old value back over the other desk's, with no word.
    void reloadKeepsAStoredAiProviderAnotherDeskChanged();
    void reloadKeepsAStoredSmsGatewayAnotherDeskChanged();
    // Reload seam: a list that chose nothing chooses nothing after a reload.
    void reloadOfAnEmptyLedgerChoosesNoReceipt();
    // Form seam: a stored number past the widget's range, left untouched.
    void houseFormSavesAStoredCapacityPastItsBox();
    // Reload seam: every list of every page with a middle row chosen, or
    // with nothing chosen; the window's reload keeps it so.
    // Reload seam: the record chosen is deleted by another desk; the next
    // reload chooses nothing, and so must the one after it.
    void aDeletedChoiceStaysUnchosenAcrossTwoReloads_data();
    void aDeletedChoiceStaysUnchosenAcrossTwoReloads();
    // Form seam: Update Profile with only the motto changed, while another
    // desk changed the curricula the school runs.
    void updateProfileKeepsCurriculaAnotherDeskChose();
    // Reload seam: the absent teacher chosen is renamed by another desk,
    // then leaves the teaching staff; Auto-Assign Relief acts on her or on
    // nobody.
    void absentTeacherRenamedThenGone();
    // Reload seam: the learner chosen is invoiced by another desk; her row's
    // balance changes and she stays chosen.
    void aLearnerStaysChosenWhenHerBalanceChanges();
    // One page number and one way of choosing make a data row, so a failure names both the page
    // and whether a row had been chosen.
    void middleOrNoRowStandsAfterAReload_data();
    void middleOrNoRowStandsAfterAReload();

private:
    // Kept out of the private slots, which Qt Test would take for tests. It drives a reload
    // through the signal and the timer the window itself uses, not by calling a page.
    void reloadAsAPostingDoes(MainWindow &w);
};

void TestAttackKeptChoices::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

// A test with data rows comes through here once for each row, so the 34 rows of
// middleOrNoRowStandsAfterAReload do not share one start.
void TestAttackKeptChoices::init()
{
    startShellTest();
}

// Called after a failed or skipped test too, so a test may return early at any check without
// ending the shell itself.
void TestAttackKeptChoices::cleanup()
{
    finishShellTest();
}

// Stores a probe row from a second connection, announces a posting, then waits for the window's
// refresh timer to run out. A check that fails in here returns from this helper only; the calling
// test goes on with its next line.
void TestAttackKeptChoices::reloadAsAPostingDoes(MainWindow &w)
{
    // The timer is found by its object name, so renaming it in the window stops every test that
    // reloads.
    auto *timer = w.findChild<QTimer *>(QStringLiteral("lanRefreshTimer"));
    QVERIFY(timer);
    // What a phone's posting writes reaches the file first: the window
    // reloads only a page whose tables were written, and a commit of
    // another connection counts as a write to every table.
    {
        // The path comes from the open connection, so the probe lands in the very file this test's
        // window reads.
        const QString file
            = QSqlDatabase::database(DatabaseManager::instance().connectionName()).databaseName();
        // A connection name of its own keeps this apart from the application's connection. The
        // value written below is the time in milliseconds, so one reload's probe differs from the
        // next one's.
        QSqlDatabase phone = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("postingPhone"));
        phone.setDatabaseName(file);
        QVERIFY(phone.open());
        QSqlQuery write(phone);
        QVERIFY(write.exec(QStringLiteral("INSERT OR REPLACE INTO school_settings (key, value) VALUES "
                                          "('posting_probe', '%1')")
                               .arg(QDateTime::currentMSecsSinceEpoch())));
        phone.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed, and warns
    // otherwise. The inner block ends the life of `phone` and `write` first, and the name is then
    // free for the next call.
    QSqlDatabase::removeDatabase(QStringLiteral("postingPhone"));
    // The server's signal is emitted directly, so no phone and no network take part.
    emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("A phone posted"));
    // The timer has to be running as soon as the signal returns: this proves the window heard it.
    // Without this check, a window that ignored the signal would pass the wait below at once.
    QVERIFY(timer->isActive());
    QTRY_VERIFY(!timer->isActive());
    // A stopped timer tells that the wait is over, not that all it set going is done; the event
    // loop gets a little longer for what is still queued.
    QTest::qWait(400);
}

// Checks the provider picker twice: after the reload it must show what the other desk stored, and
// a save that changes only the model must leave that provider in the file.
void TestAttackKeptChoices::reloadKeepsAStoredAiProviderAnotherDeskChanged()
{
    // The page factory is set before the window is asked for; every test here that opens the
    // window keeps this order.
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    QString saveError;
    // Saved before the page is opened, so the card has a stored provider to show. The other desk's
    // UPDATE statements also need these settings to exist, since an UPDATE adds no row.
    QVERIFY2(ExamAnalyzerEngine::instance().saveUniversalAiKey(QStringLiteral("Google Gemini"),
                 QStringLiteral("AIzaSyOLDKEY0123456789"), QStringLiteral("gemini-2.5-flash"), true, &saveError),
        qPrintable(saveError));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(11));
    auto *page = qobject_cast<ExamStudioPage *>(w.pageWidget(11));
    QVERIFY(page);
    page->showAiKeysTab();
    QTest::qWait(100);
    auto *provider = child<QComboBox>(page, "schoolProviderCombo");
    auto *model = child<QLineEdit>(page, "schoolModelEdit");
    QVERIFY(provider && model);
    // The starting value is pinned down, so that "OpenAI" after the reload can only be a change
    // the picker took from the file.
    QCOMPARE(provider->currentText(), QStringLiteral("Google Gemini"));

    // Another desk moves the school to OpenAI; this desk touched nothing.
    QVERIFY(otherDeskWrites(QStringLiteral(
        "UPDATE school_settings SET value = 'OpenAI' WHERE key = 'ai_universal_provider';"
        "UPDATE school_settings SET value = 'gpt-4o' WHERE key = 'ai_universal_model';")));
    reloadAsAPostingDoes(w);
    // Model and provider are checked apart because they are different widgets: a text field can
    // follow the file while a picker beside it is put back to its earlier choice.
    QCOMPARE(model->text(), QStringLiteral("gpt-4o"));
    QCOMPARE(provider->currentText(), QStringLiteral("OpenAI"));

    // Only the model is changed here; Save.
    model->setText(QStringLiteral("gpt-4o-mini"));
    // The answer is queued before the click, since a prompt raised by the save comes up while the
    // click is still being handled.
    m_prompts->accept();
    QTest::mouseClick(child<QPushButton>(page, "saveSchoolKeyButton"), Qt::LeftButton);
    // Read from the settings, not from the picker: a picker still on "Google Gemini" would have
    // been saved over the other desk's "OpenAI" here.
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("ai_universal_provider")), QStringLiteral("OpenAI"));
}

void TestAttackKeptChoices::reloadKeepsAStoredSmsGatewayAnotherDeskChanged()
{
    // Stored first for two reasons: the picker must open on a known gateway, and the other desk's
    // UPDATE needs a row to change.
    DatabaseManager::instance().setSetting(QStringLiteral("sms_provider"), QStringLiteral("mspace"));
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(10));
    QWidget *page = w.pageWidget(10);
    auto *sms = child<QComboBox>(page, "smsProviderCombo");
    QVERIFY(sms);
    // The item's data is compared, not its label, because the data is in the form the setting
    // stores.
    QCOMPARE(sms->currentData().toString(), QStringLiteral("mspace"));

    QVERIFY(otherDeskWrites(
        QStringLiteral("UPDATE school_settings SET value = 'africastalking' WHERE key = 'sms_provider';")));
    reloadAsAPostingDoes(w);
    qInfo("after the reload the picker shows %s", qPrintable(sms->currentData().toString()));
    QCOMPARE(sms->currentData().toString(), QStringLiteral("africastalking"));

    // The user saves the card without touching the SMS gateway.
    m_prompts->accept();
    QTest::mouseClick(child<QPushButton>(page, "saveGatewaysButton"), Qt::LeftButton);
    // The save covers the whole card, so the gateway goes through it although nobody touched it;
    // the stored value must still be the other desk's.
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("sms_provider")), QStringLiteral("africastalking"));
    for (const PromptRequest &request : m_prompts->requests())
        qInfo("asked: %s: %s", qPrintable(request.title), qPrintable(request.text));
}

void TestAttackKeptChoices::reloadOfAnEmptyLedgerChoosesNoReceipt()
{
    // The payment posted below needs a learner to belong to, and her id goes into its SQL.
    const int amina = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan"));
    QVERIFY(amina > 0);
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(3));
    auto *ledger = child<QAbstractItemView>(w.pageWidget(3), "feeLedgerTable");
    QVERIFY(ledger);
    // The empty ledger is the point of the test: before the reload there is no row that could have
    // been chosen, so any choice afterwards was made by the reload.
    QCOMPARE(ledger->model()->rowCount(), 0);

    // A phone records the school's first payment.
    QVERIFY(otherDeskWrites(QStringLiteral(
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES ('RCT-2026-0001', %1, "
        "'PAYMENT', 'Tuition', 'M-Pesa', 'QKX7Y8Z9AB', 12500, 'Term 1', '2026', '2026-03-14', 'phone');")
                                    .arg(amina)));
    reloadAsAPostingDoes(w);
    // The row count comes first: if the payment had not arrived, an empty selection would prove
    // nothing.
    QCOMPARE(ledger->model()->rowCount(), 1);
    // Nobody chose the receipt: "Print Counter Receipt" has nothing to print.
    QVERIFY(ledger->selectionModel()->selectedRows().isEmpty());
}

// The page is opened alone, without the main window, as no reload is involved. One field of a
// stored house is edited, and the number nobody touched must come back out of the form as it went
// in.
void TestAttackKeptChoices::houseFormSavesAStoredCapacityPastItsBox()
{
    signInAs(QStringLiteral("Principal"));
    execOrFail(QStringLiteral("INSERT INTO dormitories (house_name, gender, bed_capacity, matron_patron, notes) "
                              "VALUES ('Elgon', 'Boys', 1500, 'Mr. Otieno', '')"));
    CampusWelfarePage page;
    page.show();
    auto *houses = child<QTableWidget>(page, "dormHousesTable");
    QVERIFY(houses);
    const int row = attackRowHolding(houses, QStringLiteral("Elgon"));
    QVERIFY(row >= 0);
    houses->selectRow(row);
    QStringList asked;
    // Only the matron is changed.
    m_prompts->act([](const PromptRequest &request) {
        attackField<QLineEdit>(request, "matronEdit")->setText(QStringLiteral("Mrs. Wanjiru"));
        request.dialog->accept();
    });
    m_prompts->act([&](const PromptRequest &request) {
        asked << request.title + QStringLiteral(": ") + request.text;
        // A prompt can be a plain message with no dialog behind it, so the pointer is tested
        // before use.
        if (request.dialog)
            request.dialog->reject();
    });
    m_prompts->act([&](const PromptRequest &request) {
        asked << request.title;
        if (request.dialog)
            request.dialog->reject();
    });
    QTest::mouseClick(child<QPushButton>(page, "editHouseButton"), Qt::LeftButton);
    // The new matron shows that the form really saved. Without this, a form that refused to save
    // would leave 1500 beds in place and pass the next check.
    QCOMPARE(scalarOf(QStringLiteral("SELECT matron_patron FROM dormitories WHERE house_name = 'Elgon'")).toString(),
        QStringLiteral("Mrs. Wanjiru"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT bed_capacity FROM dormitories WHERE house_name = 'Elgon'")).toInt(),
        1500);
    for (const PromptRequest &request : m_prompts->requests())
        qInfo("asked: %s: %s", qPrintable(request.title), qPrintable(request.text));
}

void TestAttackKeptChoices::middleOrNoRowStandsAfterAReload_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("middle");
    // Pages 0 to 16, two rows each, make 34 runs. The bound is written out, so a page added as
    // number 17 is not tried until it is raised.
    for (int page = 0; page < 17; ++page) {
        QTest::newRow(qPrintable(QStringLiteral("page %1, a middle row").arg(page))) << page << true;
        QTest::newRow(qPrintable(QStringLiteral("page %1, no row").arg(page))) << page << false;
    }
}

void TestAttackKeptChoices::middleOrNoRowStandsAfterAReload()
{
    QFETCH(int, page);
    QFETCH(bool, middle);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    // How many prompts a page will raise is not known here, so one standing rule answers them all:
    // discard where that is offered, cancel anything else.
    Prompt::setResponder([](const PromptRequest &request) {
        if (request.buttons.testFlag(QMessageBox::Discard))
            return PromptAnswer::pressed(QMessageBox::Discard);
        return PromptAnswer::cancelled();
    });
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("the principal does not open this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(page));
    QWidget *shown = w.pageWidget(page);
    // Differences are gathered over all tabs and reported together, so one run names every list
    // that lost its choice.
    QStringList faults;
    int tried = 0;
    // Only a tab widget directly under the page counts as its tabs; one nested deeper is left as
    // it stands. A page without tabs goes through the loop once, as a single tab.
    auto *tabs = shown->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
    const int tabCount = tabs ? tabs->count() : 1;
    for (int tab = 0; tab < tabCount; ++tab) {
        if (tabs) {
            if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab))
                continue;
            // The tab must be in front and laid out before its lists are looked for, because
            // hidden views are passed over below.
            tabs->setCurrentIndex(tab);
            QTest::qWait(50);
        }
        struct Chosen
        {
            // A reload may destroy a view and build another. The guarded pointer then turns null,
            // and the comparison passes over that view.
            QPointer<QAbstractItemView> view;
            QString text;
        };
        QList<Chosen> chosen;
        for (auto *view : shown->findChildren<QAbstractItemView *>()) {
            // A middle row needs at least three rows, so that it is neither the first nor the
            // last: 3 / 2 gives row 1 of 0 to 2. Choosing nothing needs only one row, which a
            // reload could wrongly choose.
            if (!view->isVisible() || !view->model() || !view->selectionModel()
                || view->model()->rowCount() < (middle ? 3 : 1)
                || view->selectionMode() == QAbstractItemView::NoSelection
                || qobject_cast<QComboBox *>(view->parentWidget()))
                continue;
            // All ancestors are looked at, not just the parent. This leaves out the lists that
            // drop down from pickers, and also table headers, which are item views themselves and
            // sit inside their table.
            bool inPicker = false;
            for (QWidget *up = view->parentWidget(); up; up = up->parentWidget())
                inPicker = inPicker || qobject_cast<QComboBox *>(up) || qobject_cast<QAbstractItemView *>(up);
            if (inPicker)
                continue;
            if (middle) {
                const QModelIndex row = view->model()->index(view->model()->rowCount() / 2, 0);
                // setCurrentIndex alone selects by the view's own behaviour, perhaps a single
                // cell; the select call then takes the whole row, which attackChosenText needs to
                // see it.
                view->setCurrentIndex(row);
                view->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                view->scrollTo(row);
            } else {
                // clear() drops the current index as well as the selection, so no current row is
                // left for a reload to go by.
                view->selectionModel()->clear();
            }
            chosen.append({view, attackChosenText(view)});
            ++tried;
        }
        // With nothing chosen on this tab there is nothing to compare, and the reload with its
        // waits is spared.
        if (chosen.isEmpty())
            continue;
        QTest::qWait(100);
        reloadAsAPostingDoes(w);
        for (const Chosen &c : std::as_const(chosen)) {
            if (!c.view)
                continue;
            const QString now = attackChosenText(c.view);
            // In the run without a row, the text before is "(nothing)", so a fault there reads:
            // chose [(nothing)], after the reload [the row's cells].
            if (now != c.text)
                faults << QStringLiteral("tab %1 %2: chose [%3], after the reload [%4]")
                              .arg(tab)
                              .arg(c.view->objectName(), c.text, now);
        }
    }
    // A page with no usable list is reported as skipped; otherwise it would count as passed with
    // nothing checked.
    if (tried == 0)
        QSKIP("no list to choose in on the page");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestAttackKeptChoices::aDeletedChoiceStaysUnchosenAcrossTwoReloads_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("button");
    // The empty button name ends the run after the two reloads; the marks table goes on to press
    // its button.
    QTest::newRow("learners list") << 1 << "studentTable" << "";
    QTest::newRow("marks table, Print Report Card") << 2 << "assessmentTable" << "printReportCardButton";
}

void TestAttackKeptChoices::aDeletedChoiceStaysUnchosenAcrossTwoReloads()
{
    QFETCH(int, page);
    QFETCH(QString, list);
    QFETCH(QString, button);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    // A learner added on top of the demo data can be found by name and deleted without touching
    // the demo learners.
    const int zawadi = insertLearner(QStringLiteral("ADM-2026-050"), QStringLiteral("Zawadi Achieng Otieno"),
        QStringLiteral("Grade 8 (JSS)"));
    QVERIFY(zawadi > 0);
    // Her mark copies the demo assessment with the lowest id, changing only the learner, the score
    // and the remark, so the other columns hold values the program already accepts. With no
    // assessment to copy, the statement would insert nothing.
    execOrFail(QStringLiteral("INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, "
                              "exam_type, score, rubric_level, points, points_real, competency_summary, "
                              "teacher_remarks, assessed_at) SELECT ?, curriculum_id, subject, term, academic_year, "
                              "exam_type, 55, rubric_level, points, points_real, competency_summary, 'Zawadi', "
                              "assessed_at FROM assessments ORDER BY id LIMIT 1"),
        {zawadi});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(page));
    auto *view = child<QAbstractItemView>(w.pageWidget(page), list);
    QVERIFY(view);
    // The learners list: Zawadi; the marks table: the mark on its middle row.
    QTRY_VERIFY(view->model()->rowCount() >= 3);
    const int row = page == 1 ? attackRowHolding(view, QStringLiteral("Zawadi")) : view->model()->rowCount() / 2;
    QVERIFY(row >= 0);
    view->setCurrentIndex(view->model()->index(row, 0));
    view->selectionModel()->select(view->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QString chose = attackChosenText(view);
    QVERIFY(chose != QStringLiteral("(nothing)"));
    // The key is read while the row still exists, since the delete below needs it. Only the marks
    // table must have one; on page 1 the learner's own id is used instead.
    const int markId = view->model()->index(row, 0).data(KeptChoice::KeyRole).toInt();
    QVERIFY(page == 1 || markId > 0);

    // Another desk deletes the record chosen; a phone posts, twice.
    QVERIFY(otherDeskWrites(page == 1
            ? QStringLiteral("DELETE FROM assessments WHERE student_id = %1; DELETE FROM students WHERE id = %1;")
                  .arg(zawadi)
            : QStringLiteral("DELETE FROM assessments WHERE id = %1;").arg(markId)));
    // The first reload has a chosen record that is gone; the second starts with nothing chosen.
    // Both must end on "(nothing)", and a reload that falls back to some row would show in one or
    // the other.
    reloadAsAPostingDoes(w);
    QCOMPARE(attackChosenText(view), QStringLiteral("(nothing)"));
    reloadAsAPostingDoes(w);
    qInfo("chose [%s]; after the second reload [%s]", qPrintable(chose), qPrintable(attackChosenText(view)));
    QCOMPARE(attackChosenText(view), QStringLiteral("(nothing)"));
    if (button.isEmpty())
        return;
    // With no mark chosen the one-click action takes the learner its own
    // rule names when nothing is chosen (the school's first learner), never
    // the learner of a row the reload chose.
    auto *press = child<QPushButton>(w.pageWidget(page), button);
    QVERIFY(press);
    // The count before the click marks where new prompts begin: if 2 were asked so far, the
    // click's first prompt is at index 2.
    const int asked = m_prompts->count();
    m_prompts->cancel();
    // A disabled button is accepted as well: no prompt comes up then, and the title check is
    // passed over.
    if (press->isEnabled())
        QTest::mouseClick(press, Qt::LeftButton);
    DatabaseManager &db = DatabaseManager::instance();
    // The expected learner is read as the signed-in user would get the list, so the first entry is
    // the first learner open to that user.
    const QList<StudentRecord> learners
        = db.studentsForUser(db.currentUser(), QString(), QString(), QString(), QString());
    QVERIFY(!learners.isEmpty());
    if (m_prompts->count() > asked)
        QVERIFY2(m_prompts->requests().at(asked).title.contains(learners.first().fullName),
            qPrintable(m_prompts->requests().at(asked).title));
    for (qsizetype i = asked; i < m_prompts->requests().size(); ++i)
        qInfo("asked: %s", qPrintable(m_prompts->requests().at(i).title));
}

void TestAttackKeptChoices::aLearnerStaysChosenWhenHerBalanceChanges()
{
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    const int zawadi = insertLearner(QStringLiteral("ADM-2026-050"), QStringLiteral("Zawadi Achieng Otieno"),
        QStringLiteral("Grade 8 (JSS)"));
    QVERIFY(zawadi > 0);
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(1));
    auto *view = child<QAbstractItemView>(w.pageWidget(1), "studentTable");
    QVERIFY(view);
    // The list may still be filling after the page opens, so the row is waited for and only then
    // looked up for use.
    QTRY_VERIFY(attackRowHolding(view, QStringLiteral("Zawadi")) >= 0);
    const int row = attackRowHolding(view, QStringLiteral("Zawadi"));
    view->setCurrentIndex(view->model()->index(row, 0));
    view->selectionModel()->select(view->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QString chose = attackChosenText(view);

    QVERIFY(otherDeskWrites(QStringLiteral(
        "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, payment_method, "
        "reference_code, amount, term, academic_year, tx_date, recorded_by) VALUES ('INV-2026-0900', %1, "
        "'INVOICE', 'Tuition', '', '', 8000, 'Term 1', '2026', '2026-03-14', 'bursar');")
                                    .arg(zawadi)));
    reloadAsAPostingDoes(w);
    const QString now = attackChosenText(view);
    // This shows that the invoice reached the list. Had the row's text stayed the same, the next
    // check would pass without a changed row ever being tried.
    QVERIFY2(now != chose, "the other desk's invoice changed nothing the list shows");
    // The whole text cannot be compared, as the balance in it is meant to differ, so her name
    // stands for her. A lost choice, "(nothing)", passes the check above and fails here.
    QVERIFY2(now.contains(QStringLiteral("Zawadi")), qPrintable(now));
}

void TestAttackKeptChoices::updateProfileKeepsCurriculaAnotherDeskChose()
{
    QVERIFY(addAccount(QStringLiteral("grace"), QStringLiteral("Secret#2024"), QStringLiteral("Principal"),
        QStringLiteral("Grace Wanjiku")));
    // The session takes the id of the account just added, so the signed-in user is one the users
    // table really holds.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku"),
        scalarOf(QStringLiteral("SELECT id FROM users WHERE username = 'grace'")).toInt(), QStringLiteral("grace"));
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Mwangaza Junior School"));
    db.setSetting(QStringLiteral("school_motto"), QStringLiteral("Strive"));
    const QList<CurriculumDefinition> all = CurriculumCatalog::instance().allCurricula();
    // One curriculum is to be active at first and a second added by the other desk, so the catalog
    // must offer two.
    QVERIFY(all.size() >= 2);
    const QString first = all.at(0).id;
    const QString second = all.at(1).id;
    QVERIFY(CurriculumCatalog::instance().setActiveCurricula({first}));

    // The order matters: the dialog is built while only the first curriculum is stored, and the
    // other desk writes after that. Built later, the form would already know both and the test
    // would show nothing.
    SchoolRegistrationDialog dialog(SchoolRegistrationDialog::Mode::UpdateProfile);
    // Another desk's regional card adds a curriculum meanwhile.
    QVERIFY(otherDeskWrites(QStringLiteral("UPDATE school_settings SET value = '%1,%2' WHERE key = 'curriculum_ids';"
                                           "INSERT OR IGNORE INTO school_settings (key, value) VALUES "
                                           "('curriculum_ids', '%1,%2');")
                                .arg(first, second)));
    child<QLineEdit>(&dialog, "mottoEdit")->setText(QStringLiteral("Light and Learning"));
    // Both answers are queued ahead of the click, one for each prompt the save may raise.
    m_prompts->accept();
    m_prompts->accept();
    QTest::mouseClick(child<QPushButton>(&dialog, "registerButton"), Qt::LeftButton);
    // The dialog is never run with exec(); accept() sets the result all the same, so it tells
    // whether the form went through.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(db.setting(QStringLiteral("school_motto")), QStringLiteral("Light and Learning"));
    qInfo("stored curricula: %s (other desk: %s,%s)", qPrintable(db.setting(QStringLiteral("curriculum_ids"))),
        qPrintable(first), qPrintable(second));
    // The stored text is compared exactly, so both ids must be there in the other desk's order,
    // with a bare comma between.
    QCOMPARE(db.setting(QStringLiteral("curriculum_ids")), QStringLiteral("%1,%2").arg(first, second));
}

void TestAttackKeptChoices::absentTeacherRenamedThenGone()
{
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(7));
    QWidget *page = w.pageWidget(7);
    auto *absent = child<QComboBox>(page, "absentTeacherCombo");
    QVERIFY(absent && absent->count() >= 3);
    // setCurrentIndex does not send activated(), which Qt keeps for a choice made by the user, so
    // it is emitted by hand for whatever listens to it. Index 2 is why at least three entries are
    // required above.
    absent->setCurrentIndex(2);
    emit absent->activated(2);
    const int chosenId = absent->currentData().toInt();
    const QString chosenName = absent->currentText();
    QVERIFY(chosenId > 0);

    QVERIFY(otherDeskWrites(
        QStringLiteral("UPDATE staff SET full_name = full_name || ' (Acting HOD)' WHERE id = %1;").arg(chosenId)));
    reloadAsAPostingDoes(w);
    // Id and text are checked together: the id shows that the same teacher stayed chosen, the text
    // that her new name was read. A choice kept by name alone would lose her here.
    QCOMPARE(absent->currentData().toInt(), chosenId);
    QCOMPARE(absent->currentText(), chosenName + QStringLiteral(" (Acting HOD)"));

    // She moves to the bursar's office: no longer a teacher to relieve.
    QVERIFY(otherDeskWrites(
        QStringLiteral("UPDATE staff SET role_department = 'Finance Office' WHERE id = %1;").arg(chosenId)));
    reloadAsAPostingDoes(w);
    // No entry may be current now. A picker that slid to a neighbouring teacher would have relief
    // assigned for somebody who is not absent.
    QVERIFY2(absent->currentIndex() < 0, qPrintable(absent->currentText()));
    // The press must raise no prompt at all, so the count has to stay as it was; a disabled button
    // meets this too. The queued answer is there so that a prompt raised after all is answered and
    // shows up in the count.
    const int asked = m_prompts->count();
    m_prompts->accept();
    auto *relief = child<QPushButton>(page, "assignReliefButton");
    QVERIFY(relief);
    if (relief->isEnabled())
        QTest::mouseClick(relief, Qt::LeftButton);
    QCOMPARE(m_prompts->count(), asked);
}

QTEST_MAIN(TestAttackKeptChoices)
#include "tst_attackkeptchoices.moc"
