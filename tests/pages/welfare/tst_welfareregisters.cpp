// The sickbay, discipline and certificate, and clubs and assets tabs of the
// campus welfare page, driven through their buttons and dialogs, with a real
// SMS peer on 127.0.0.1 and the summons letter read from its printed PDF.
#include "app/RoleAccess.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "support/DocumentTools.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The sickbay search hides the rows it does not keep: what the nurse sees is
// the rows not hidden.
QStringList shownColumnTexts(const QTableWidget *table, int column)
{
    QStringList texts;
    // Rows are walked from top to bottom, so the texts come back in the order shown. A cell
    // without an item gives an empty text instead of being skipped, which keeps one entry for each
    // row not hidden.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!table->isRowHidden(row))
            texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    }
    return texts;
}

// Counts the rows not hidden by way of column 0. This relies on shownColumnTexts() adding an entry
// even where the cell has no item. QTableWidget::rowCount() would not do here, since it counts
// hidden rows as well.
int shownRows(const QTableWidget *table)
{
    return int(shownColumnTexts(table, 0).size());
}

// Finds a field of the dialog that is open by its type and object name, and gives nullptr when the
// request carries no dialog or the dialog has no such field. Most callers use the result at once,
// so the warning puts the missing name in the log before the null pointer is used.
template <typename T> T *dialogField(const PromptRequest &request, const char *name)
{
    T *widget = request.dialog ? request.dialog->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!widget)
        qWarning("no dialog field named %s", name);
    return widget;
}

// Brings the tab named `tabName` on screen, which reads its registers when
// they are out of date.
void showTab(CampusWelfarePage &page, const char *tabName)
{
    auto *tabs = child<QTabWidget>(page, "welfareTabs");
    QWidget *tab = child<QWidget>(page, tabName);
    // A failed QVERIFY returns from this helper, not from the test that called it. The test goes
    // on with the tab unchanged, though it is already marked as failed.
    QVERIFY(tabs && tab && tabs->indexOf(tab) >= 0);
    tabs->setCurrentWidget(tab);
}

// A button of a tab, clicked as a user clicks it: on the tab shown.
void clickTabButton(CampusWelfarePage &page, const char *tabName, const char *buttonName)
{
    // The button is looked up below its own tab and not below the page, because the object name
    // "PrimaryButton" is used on the sickbay, discipline and clubs tabs alike. The click runs the
    // button's dialogs before it returns, so the answers have to be queued in `prompts` before
    // this is called.
    showTab(page, tabName);
    QWidget *tab = child<QWidget>(page, tabName);
    QVERIFY(tab);
    auto *button = tab->findChild<QPushButton *>(QString::fromLatin1(buttonName));
    QVERIFY2(button, buttonName);
    button->click();
}

// Applies a search at once. Setting the text alone would leave the filter waiting for the pause in
// typing, so the Return key's signal is sent as well and a test can look at the rows on the next
// line.
void searchSickbay(CampusWelfarePage &page, const QString &text)
{
    auto *search = child<QLineEdit>(page, "sickbaySearchEdit");
    search->setText(text);
    emit search->returnPressed();
}

// Writes a visit straight into the table, past the page and its dialog, so no SMS goes out and an
// open page does not know of it until it reads again. `referred` sets both the referral flag and
// the status, which keeps the two in agreement.
int insertVisit(int learner, const QString &date, const QString &symptoms,
    const QString &diagnosis = QString(), bool referred = false)
{
    // A default QString is bound as SQL NULL, and COALESCE turns that into an empty diagnosis. The
    // bound values follow the order of the question marks, with the referral flag before the
    // status.
    execOrFail(QStringLiteral("INSERT INTO sickbay_visits (student_id, visit_date, symptoms, diagnosis, "
                              "treatment_given, referred_hospital, parent_notified, recorded_by, status) "
                              "VALUES (?, ?, ?, COALESCE(?, ''), 'Rest', ?, 0, 'Nurse Faith', ?)"),
        {learner, date, symptoms, diagnosis, referred ? 1 : 0,
            referred ? QStringLiteral("Referred") : QStringLiteral("Treated")});
    return scalarOf(QStringLiteral("SELECT MAX(id) FROM sickbay_visits")).toInt();
}

// Writes a discipline case straight into the table. The incident date is the same for all cases
// made here, so where a test expects the newest first, it is the later insert that comes first.
int insertCase(int learner, const QString &status, const QString &severity = QStringLiteral("Minor"),
    const QString &description = QStringLiteral("Late to class"))
{
    execOrFail(
        QStringLiteral("INSERT INTO discipline_records (student_id, incident_date, category, severity, "
                       "description, action_taken, parent_summoned, status, recorded_by) "
                       "VALUES (?, '2026-03-10', 'Conduct & Behavior', ?, ?, 'Warning', 0, ?, 'Deputy')"),
        {learner, severity, description, status});
    // The highest id is taken for the row just added, which holds while ids rise and nothing else
    // writes a case in between.
    return scalarOf(QStringLiteral("SELECT MAX(id) FROM discipline_records")).toInt();
}

// Writes an asset and finds its id again by the tag. A test that adds several assets therefore
// gives them different tags, and the tags also settle where the rows stand in the assets table.
int insertAsset(const QString &tag, const QString &name, double value)
{
    execOrFail(
        QStringLiteral("INSERT INTO school_assets (asset_tag, asset_name, category, serial_or_reg_no, "
                       "location, acquisition_date, purchase_value, condition_status, custodian, notes) "
                       "VALUES (?, ?, 'Furniture', '', 'Lab 1', '2026-01-10', ?, 'Good', 'Bursar', '')"),
        {tag, name, value});
    return scalarOf(QStringLiteral("SELECT id FROM school_assets WHERE asset_tag = ?"), {tag}).toInt();
}

// Adds a club with a name and a category only, leaving the other columns to the table's defaults.
// It is enough for the enrolment form, which refuses to open while there is no club.
int insertClub(const QString &name)
{
    execOrFail(
        QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category) VALUES (?, 'Games & Sports')"),
        {name});
    return scalarOf(QStringLiteral("SELECT id FROM cocurricular_clubs WHERE club_name = ?"), {name}).toInt();
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each data row,
// so a row starts from a fresh database, peer and prompt script. A slot ending in _data fills the
// table that the slot of the same name reads with QFETCH.
class TestWelfareRegisters : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingLearnerOrRowIsSaid_data();
    void missingLearnerOrRowIsSaid();
    void disciplineSplitterStaysStacked();
    void tabLoadedOnItsReturnKeepsTheChosenRow();

    void sickbayVisitAndGuardianSms_data();
    void sickbayVisitAndGuardianSms();
    void sickbayOutcomeOutlivesItsPage_data();
    void sickbayOutcomeOutlivesItsPage();
    void sickbayVisitNeedsSymptoms();
    void sickbaySearchFiltersTheVisitsInHand();
    void registersKeepToTheUsersReach_data();
    void registersKeepToTheUsersReach();

    void disciplineCaseFromTheDialog();
    void disciplineFilterIsExactAndColoured();
    void disciplineFilterReachesCasesBeyondTheNewest200();
    void statusUpdateActsOnTheCaseItOpenedWith();
    void summonsLetter_data();
    void summonsLetter();
    void handoverIsListedWhateverTheFilter();

    void clubEnrolmentReplacesWithinTheTerm();
    void assetRegisteredWithGeneratedTagAndTotal();
    void assetDeletion_data();
    void assetDeletion();

    void formWithoutAPickedLearnerStaysOpen_data();
    void formWithoutAPickedLearnerStaysOpen();
    void rowActionsWaitForARow_data();
    void rowActionsWaitForARow();
    void emptyRegistersSayHowToStart();
    void registersShowDatesAsPeopleReadThem();

private:
    // These three live for one data row. cleanup() lets them go by hand, prompts first and the
    // environment last, because the state read in between still depends on them.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
    std::unique_ptr<HttpPeer> peer;
    // Ids of the two learners that init() enrols. They are taken anew for each data row, since the
    // database is a new one each time.
    int m_amina = 0;
    int m_brian = 0;
};

// Builds the surroundings in order of need: the environment and database, the settings read from
// it, the peer, the gateway pointed at that peer, then the prompts, the signed-in user and the
// learners.
void TestWelfareRegisters::init()
{
    // The clock's date is what the tests count on as today. A visit of 2026-03-14 counts under
    // "Today's Visits", and a case or handover saved without touching its date is expected to
    // carry that day.
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    env->freshDatabase();
    // The manager is one shared instance that outlives a test, so it is loaded again now that the
    // new database is in place. Otherwise it could still hold what an earlier test had set.
    LocalizationManager::instance()->loadFromSettings();
    peer = std::make_unique<HttpPeer>();
    QVERIFY(peer->isListening());
    // The gateway is pointed at the local peer with a wait of half a second. The rows whose peer
    // stalls have to run out this wait before the send has an outcome.
    CommunicationGatewayManager::instance().resetForTests(peerGatewayOptions(*peer, 500));
    prompts = std::make_unique<PromptScript>();
    // The role decides what the user may do, while the name is what the forms fill in and the
    // records keep. This is why a Principal appears as "Nurse Faith" in the nurse and recorded-by
    // columns.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Nurse Faith"));
    // Amina is given a grade and boarding status, and Brian takes the helper's defaults, which the
    // learner boxes show as Grade 4. The different grades let a test tell apart what a Grade 7
    // teacher reaches.
    m_amina = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan"),
        QStringLiteral("Grade 7"), QStringLiteral("Boarding"));
    m_brian = insertLearner(QStringLiteral("ADM-0002"), QStringLiteral("Brian Otieno"));
    QVERIFY(m_amina > 0 && m_brian > 0);
    // Only Amina gets a guardian's phone here. Tests that need another number, or a blank one,
    // write over it before they open the form.
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = '0722111222' WHERE id = ?"), {m_amina});
}

void TestWelfareRegisters::cleanup()
{
    // The count is read while the script still exists, but compared only on the last line.
    // QCOMPARE returns from the function when it fails, and comparing here would leave the peer,
    // the sign-in and the environment standing for the next test.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    // The gateway is one shared instance, so it is taken off this test's peer before the peer is
    // destroyed.
    CommunicationGatewayManager::instance().resetForTests();
    peer.reset();
    // The signed-in user is shared state as well. Clearing name and role keeps the rights of one
    // test, such as a Teacher's, from reaching the next.
    signInAs(QString(), QString(), 0, QString());
    env.reset();
    QCOMPARE(unexpected, 0);
}

void TestWelfareRegisters::missingLearnerOrRowIsSaid_data()
{
    // A row names the state of the learners, whether a club exists, the button to press and the
    // message expected. The learner and club columns are set so that exactly the thing named in
    // the row is missing.
    QTest::addColumn<QString>("learners"); // "none", "inactive" or "active"
    QTest::addColumn<bool>("club");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Inactive learners are enough to stop a sickbay visit, while the discipline rows below remove
    // the learners altogether. The case and handover forms list learners of any status, so a
    // transferred one would still let them open.
    QTest::newRow("sickbay, no active learner") << "inactive" << false << "sickbayTab"
                                                << "PrimaryButton"
                                                << "No Learners"
                                                << "Enroll learners first.";
    QTest::newRow("case, no learner") << "none" << false << "disciplineTab"
                                      << "PrimaryButton"
                                      << "No Learners"
                                      << "Enroll learners first.";
    QTest::newRow("handover, no learner") << "none" << false << "disciplineTab"
                                          << "recordHandoverButton"
                                          << "No Learners"
                                          << "Enroll learners first.";
    QTest::newRow("status, no case row") << "active" << false << "disciplineTab"
                                         << "updateCaseStatusButton"
                                         << "Select Case"
                                         << "Select a discipline case row first.";
    QTest::newRow("letter, no case row") << "active" << false << "disciplineTab"
                                         << "printSummonsButton"
                                         << "Select Case"
                                         << "Select a discipline case to preview a parent summons letter.";
    // Both the club and the learners are missing here, and the expected message is the one about
    // the club. The row thereby fixes the order of the two checks: club first, learners second.
    QTest::newRow("enrolment, no club") << "none" << false << "clubsAndAssetsTab"
                                        << "assignClubMemberButton"
                                        << "Co-Curricular"
                                        << "Create a club or sports team first.";
    // With a club present the enrolment gets past its first check and stops at the second, since a
    // transferred learner does not count as one who can be enrolled.
    QTest::newRow("enrolment, no active learner") << "inactive" << true << "clubsAndAssetsTab"
                                                  << "assignClubMemberButton"
                                                  << "No Learners"
                                                  << "Enroll learners first.";
    QTest::newRow("delete, no asset row") << "active" << false << "clubsAndAssetsTab"
                                          << "deleteAssetButton"
                                          << "Select Asset"
                                          << "Select an asset row to delete.";
}

void TestWelfareRegisters::missingLearnerOrRowIsSaid()
{
    // Sets up the gap its data row names, then expects either a disabled button or one message and
    // no form. The rows are prepared before the page is built, so the page finds them at its first
    // reading.
    QFETCH(QString, learners);
    QFETCH(bool, club);
    QFETCH(QString, tab);
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, text);
    if (learners == QLatin1String("none"))
        execOrFail(QStringLiteral("DELETE FROM students"));
    else if (learners == QLatin1String("inactive"))
        execOrFail(QStringLiteral("UPDATE students SET status = 'Transferred'"));
    // A case belongs to a learner, so none is added when the learners have been deleted.
    if (learners != QLatin1String("none"))
        insertCase(m_brian, QStringLiteral("Open"));
    insertAsset(QStringLiteral("BOM-1"), QStringLiteral("Desk"), 100);
    if (club)
        insertClub(QStringLiteral("Chess"));
    CampusWelfarePage page;
    // A button that acts on a chosen row waits, disabled, until there is one.
    auto *pressed = child<QWidget>(page, qPrintable(tab))->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    // Expected texts that begin with "Select " mark the buttons that act on a chosen row. For
    // these the disabled button is the whole check: nothing is clicked and no prompt is queued, so
    // title and text are not compared.
    if (text.startsWith(QLatin1String("Select "))) {
        QVERIFY(!pressed->isEnabled());
        return;
    }
    // One answer is queued for the one message. If the form opened as well, the count of 1 below
    // would not hold.
    prompts->accept();
    clickTabButton(page, qPrintable(tab), qPrintable(button));
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, title);
    QCOMPARE(prompts->last().text, text);
}

// A tab loaded again when the user came back to it (another desk had
// written its table meanwhile) chose the row by its number: the record that
// moved into it stood chosen, and a one-click Delete acted on it.
void TestWelfareRegisters::tabLoadedOnItsReturnKeepsTheChosenRow()
{
    // The assets stand in the order of their tags, so Desk is row 0 and Printer row 1. The bench
    // added later has the lowest tag and moves them to rows 1 and 2, which leaves Desk in the row
    // number where Printer was chosen.
    insertAsset(QStringLiteral("BOM-000002"), QStringLiteral("Desk"), 100);
    const int printer = insertAsset(QStringLiteral("BOM-000003"), QStringLiteral("Printer"), 45000);
    CampusWelfarePage page;
    showTab(page, "clubsAndAssetsTab");
    auto *assets = child<QTableWidget>(page, "assetsTable");
    // Finds an asset's present row by the id kept under Qt::UserRole in the first column, or -1
    // when it is not listed. The id is the one thing about the row that a reload does not change.
    const auto rowOf = [assets](int id) {
        for (int r = 0; r < assets->rowCount(); ++r) {
            if (assets->item(r, 0)->data(Qt::UserRole).toInt() == id)
                return r;
        }
        return -1;
    };
    assets->selectRow(rowOf(printer));
    // The bench is written while another tab is in front, so the table is still the old one at
    // that moment. Coming back to the tab is what makes it read again.
    showTab(page, "sickbayTab");
    insertAsset(QStringLiteral("BOM-000001"), QStringLiteral("Bench"), 800);
    showTab(page, "clubsAndAssetsTab");
    // The row count proves that the reload took place. Without it the next check could pass on the
    // old table, in which Printer is still the current row.
    QCOMPARE(assets->rowCount(), 3);
    QCOMPARE(assets->currentRow(), rowOf(printer));
    // The current row and the selection are separate in Qt, so both are checked. The printer has
    // to be selected as well as current, and nothing else may be selected beside it.
    QCOMPARE(assets->selectionModel()->selectedRows().size(), 1);
}

void TestWelfareRegisters::disciplineSplitterStaysStacked()
{
    CampusWelfarePage page;
    // The page has to be shown first, because Qt holds back the resize event of a hidden widget
    // until it is shown. The orientation would then still be the one from before the resize.
    page.show();
    auto *discipline = child<QSplitter>(page, "disciplineSplitter");
    auto *clubs = child<QSplitter>(page, "clubsSplitter");
    // At 1200 pixels the two splitters differ, with the clubs side by side and discipline stacked.
    // At 859 the clubs splitter has turned to stacked too, while the discipline splitter has not
    // moved at either width.
    page.resize(1200, 700);
    QCOMPARE(discipline->orientation(), Qt::Vertical);
    QCOMPARE(clubs->orientation(), Qt::Horizontal);
    page.resize(859, 700);
    QCOMPARE(discipline->orientation(), Qt::Vertical);
    QCOMPARE(clubs->orientation(), Qt::Vertical);
}

void TestWelfareRegisters::sickbayVisitAndGuardianSms_data()
{
    // The rows combine the two boxes of the form, the guardian's phone and the peer's behaviour.
    // The same row then gives the SMS text, the alert cell, and through that cell's opening words
    // the stored flags too.
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("referred");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("peerPath"); // "" accepts, "/status/500" refuses, "/stall" never answers
    QTest::addColumn<QString>("sms");      // the text the peer received, empty when none
    // What the visit's row says of the SMS once its outcome came: no box
    // holds the nurse, the outcome goes to the status line and the visit.
    QTest::addColumn<QString>("alertCell");

    // The text ends in "Treatment: ." because the test leaves the treatment field empty. The
    // symptoms are typed with spaces around them and are expected here without them.
    const QString notice = QStringLiteral("Orvanta Sickbay Notice: Amina Hassan (ADM-0001) visited school "
                                          "dispensary for Fever 38.4C. Treatment: .");
    // This wording takes the place of the notice when the referral box is ticked. It names the
    // symptoms but leaves the treatment out.
    const QString urgent = QStringLiteral(
        "Orvanta SICKBAY URGENT: Amina Hassan (ADM-0001) checked at school clinic (Fever 38.4C) "
        "and referred for hospital review. Please contact school.");
    QTest::newRow("notice accepted") << true << false << "0722111222"
                                     << "" << notice << "✓ Parent SMS (Nurse Faith)";
    QTest::newRow("urgent accepted") << true << true << "0722111222"
                                     << "" << urgent << "✓ Parent SMS (Nurse Faith)";
    // The peer does receive the text here and then answers with an error. The provider has clearly
    // refused it, so the row may say "No SMS", unlike the unanswered send below.
    QTest::newRow("urgent refused") << true << true << "0722111222"
                                    << "/status/500" << urgent << "No SMS (Nurse Faith)";
    // Sent whole and never answered: it may have been delivered, and the
    // row says so rather than "No SMS".
    QTest::newRow("no answer") << true << false << "0722111222"
                               << "/stall" << notice
                               << "SMS not confirmed \u2014 may have been delivered (Nurse Faith)";
    // The visit is a referral, yet nothing is sent. The SMS box alone decides whether the guardian
    // is written to, not how serious the visit is.
    QTest::newRow("box not ticked") << false << true << "0722111222"
                                    << ""
                                    << ""
                                    << "No SMS (Nurse Faith)";
    // The phone is two spaces and the box is ticked. A blank number counts as no number, so the
    // visit is saved, no request reaches the peer and no warning box appears.
    QTest::newRow("no guardian phone") << true << false << "  "
                                       << ""
                                       << ""
                                       << "No SMS (Nurse Faith)";
}

void TestWelfareRegisters::sickbayVisitAndGuardianSms()
{
    QFETCH(bool, ticked);
    QFETCH(bool, referred);
    QFETCH(QString, phone);
    QFETCH(QString, peerPath);
    QFETCH(QString, sms);
    QFETCH(QString, alertCell);

    // Without a path the endpoint is left unset and the gateway's options from init() lead to the
    // peer. With one, the same message goes to the peer's address for a refusal or a stall.
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("key-1");
    config.smsUsername = QStringLiteral("school");
    if (!peerPath.isEmpty())
        config.smsEndpoint = peer->url(peerPath);
    QVERIFY(CommunicationGatewayManager::instance().setConfig(config));
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = ? WHERE id = ?"), {phone, m_amina});
    // The visit stands before the guardian hears of it.
    int visitsWhenSent = -1;
    // The responder runs when the request arrives, so its count tells whether the visit was
    // already stored by then. It holds a reference to a local variable, and the wait for running
    // sends below keeps that variable alive for as long as it is needed.
    peer->setResponder([&visitsWhenSent](const HttpPeer::Request &request) {
        visitsWhenSent = scalarOf(QStringLiteral("SELECT COUNT(*) FROM sickbay_visits")).toInt();
        return HttpPeer::defaultReply(request);
    });

    CampusWelfarePage page;
    // The script runs while the form is open and works on its fields as the nurse would. The
    // accept() at its end is the Save that stores the visit and starts the SMS.
    prompts->act([&](const PromptRequest &request) {
        auto *learner = dialogField<QComboBox>(request, "learnerCombo");
        QCOMPARE(learner->currentText(), QString()); // nobody until picked
        learner->setCurrentIndex(0);
        // The phone stands in the entry exactly as stored, so the blank number shows as two spaces
        // between the brackets. The nurse can see there which number would be written to.
        QCOMPARE(learner->currentText(), QStringLiteral("Amina Hassan (ADM-0001) — Grade 7 [%1]").arg(phone));
        QCOMPARE(dialogField<QLineEdit>(request, "attendedByEdit")->text(), QStringLiteral("Nurse Faith"));
        // The box is ticked when the form opens. It is set from the data row only afterwards, so
        // this default is checked in all rows, the unticked one included.
        QVERIFY(dialogField<QCheckBox>(request, "smsCheck")->isChecked());
        dialogField<QLineEdit>(request, "symptomsEdit")->setText(QStringLiteral(" Fever 38.4C "));
        dialogField<QLineEdit>(request, "diagnosisEdit")->setText(QStringLiteral("Suspected malaria"));
        dialogField<QCheckBox>(request, "referCheck")->setChecked(referred);
        dialogField<QCheckBox>(request, "smsCheck")->setChecked(ticked);
        request.dialog->accept();
    });
    clickTabButton(page, "sickbayTab", "PrimaryButton");
    // The saved visit is listed before the SMS has an outcome.
    QCOMPARE(child<QTableWidget>(page, "sickbayTable")->rowCount(), 1);
    // The send runs on after the form has closed, so the test waits here until none is under way.
    // In the stalled row that takes until the gateway gives up at the end of its short wait.
    QTRY_COMPARE(GatewaySend::running(), 0);

    const QList<HttpPeer::Request> sent = peer->requests();
    // A request must have reached the peer exactly when the row expects a text. The two rows
    // without one, box not ticked and blank phone, would fail here if anything were sent.
    QCOMPARE(sent.isEmpty(), sms.isEmpty());
    if (!sms.isEmpty()) {
        QCOMPARE(sent.first().json().value(QStringLiteral("message")).toString(), sms);
        QCOMPARE(visitsWhenSent, 1);
    }
    // The one prompt is the form itself. A refusal or a missing answer from the provider brings up
    // no further box.
    QCOMPARE(prompts->count(), 1);

    // The visit stays whatever the SMS did.
    const SickbayVisitRecord stored = DatabaseManager::instance().sickbayVisits(0).value(0);
    QCOMPARE(stored.symptoms, QStringLiteral("Fever 38.4C"));
    QCOMPARE(stored.status, referred ? QStringLiteral("Referred") : QStringLiteral("Treated"));
    // Both flags are worked out from the alert cell the row expects. "✓" means notified and "SMS
    // not confirmed" means unconfirmed, while "No SMS" leaves both false, so the two can never be
    // expected together.
    QCOMPARE(stored.parentNotified, alertCell.startsWith(QStringLiteral("✓")));
    QCOMPARE(stored.parentNoticeUnconfirmed, alertCell.startsWith(QLatin1String("SMS not confirmed")));
    auto *table = child<QTableWidget>(page, "sickbayTable");
    QCOMPARE(table->rowCount(), 1);
    // The cell joins diagnosis and treatment with a dash. The treatment was left empty, which is
    // why the text ends right after the dash and its space.
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("Suspected malaria — "));
    QCOMPARE(table->item(0, 6)->text(),
        referred ? QStringLiteral("🏥 Referred to Hospital") : QStringLiteral("Treated"));
    if (referred)
        QCOMPARE(table->item(0, 6)->foreground().color(), QColor(QStringLiteral("#dc2626")));
    QCOMPARE(table->item(0, 7)->text(), alertCell);
    // Cut at a laptop's width, the alert is whole in its tip, and an
    // unconfirmed one says what that means.
    const QString tip = table->item(0, 7)->toolTip();
    // The tip of an unconfirmed alert has an explanation between its first words and the nurse's
    // name, so only the start and the end are compared. In the other cases the tip is the cell's
    // text again.
    QVERIFY2(stored.parentNoticeUnconfirmed
            ? tip.startsWith(QStringLiteral("SMS not confirmed \u2014 may have been delivered: "))
                && tip.endsWith(QLatin1String("Nurse: Nurse Faith"))
            : tip == alertCell,
        qPrintable(tip));
    QCOMPARE(child<QLabel>(page, "sickbaySummaryLabel")->text(),
        QStringLiteral(
            "Total Dispensary Visits: 1   •   Today's Visits: 1   •   External Hospital Referrals: %1")
            .arg(referred ? 1 : 0));
}

// The page that saved a visit is taken down (a sign-in rebuilds the pages)
// while its SMS is out: what became of the SMS is still written on the
// visit, and until it is known the visit never reads "No SMS".
void TestWelfareRegisters::sickbayOutcomeOutlivesItsPage_data()
{
    // The column parent_notified holds 0 for no SMS, 1 for an accepted one and 2 while the outcome
    // is not known. The 2 is written before the send goes out, and the outcome then replaces it.
    QTest::addColumn<QString>("peerPath");
    QTest::addColumn<int>("whileSending");  // parent_notified as the send goes out
    QTest::addColumn<int>("afterwards");    // parent_notified once its outcome came
    QTest::addColumn<QString>("otherDesk"); // what another desk does while the provider answers
    // An accepted SMS goes from 2 to 1 and a refused one from 2 to 0. Without an answer nothing
    // replaces the 2, so the visit goes on saying that the SMS may have been delivered.
    QTest::newRow("accepted") << "" << 2 << 1 << QString();
    QTest::newRow("refused") << "/status/500" << 2 << 0 << QString();
    QTest::newRow("no answer") << "/stall" << 2 << 2 << QString();
    // The nurse's right was read again from the stored row when the mark
    // was written: switched off meanwhile, the visit kept "may have been
    // delivered" of an SMS the provider took.
    QTest::newRow("accepted, the nurse switched off at another desk meanwhile")
        << "" << 2 << 1 << QStringLiteral("UPDATE users SET active = 0 WHERE id = 7;");
    QTest::newRow("refused, the nurse re-roled at another desk meanwhile")
        << "/status/500" << 2 << 0 << QStringLiteral("UPDATE users SET role = 'Librarian' WHERE id = 7;");
}

void TestWelfareRegisters::sickbayOutcomeOutlivesItsPage()
{
    QFETCH(QString, peerPath);
    QFETCH(int, whileSending);
    QFETCH(int, afterwards);
    QFETCH(QString, otherDesk);
    // Only the unanswered send needs the short wait: the other desk's write
    // is a python3 started inside the provider's answer, which a busy
    // machine can take longer than half a second to run.
    if (peerPath != QLatin1String("/stall"))
        CommunicationGatewayManager::instance().resetForTests(peerGatewayOptions(*peer));
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("key-1");
    config.smsUsername = QStringLiteral("school");
    if (!peerPath.isEmpty())
        config.smsEndpoint = peer->url(peerPath);
    QVERIFY(CommunicationGatewayManager::instance().setConfig(config));
    execOrFail(QStringLiteral("UPDATE students SET guardian_phone = '0722111222' WHERE id = ?"), {m_amina});
    // The start value is none of the three states in use. If no request arrived at all, the
    // comparison with the expected 2 would fail instead of passing by chance.
    int stateWhenSent = -1;
    // True from the start when the row has no other desk. Otherwise it becomes true only if that
    // desk's write succeeds inside the responder, so a row cannot pass without the change it is
    // about.
    bool changed = otherDesk.isEmpty();
    // The other desk writes before the reply is given, so the user's account has already changed
    // when the outcome of the SMS comes to be stored. The state of the visit is read before that
    // write.
    peer->setResponder([&stateWhenSent, &changed, otherDesk](const HttpPeer::Request &request) {
        stateWhenSent = scalarOf(QStringLiteral("SELECT parent_notified FROM sickbay_visits")).toInt();
        if (!otherDesk.isEmpty())
            changed = otherDeskWrites(otherDesk);
        return HttpPeer::defaultReply(request);
    });
    // The page is made with new so that it can be deleted at a chosen moment, right after the
    // click has saved the visit and started the send.
    auto *page = new CampusWelfarePage;
    prompts->act([&](const PromptRequest &request) {
        dialogField<QComboBox>(request, "learnerCombo")->setCurrentIndex(0);
        dialogField<QLineEdit>(request, "symptomsEdit")->setText(QStringLiteral("Fever"));
        request.dialog->accept();
    });
    clickTabButton(*page, "sickbayTab", "PrimaryButton");
    // Nothing may be asked of the page from here on. The running send is counted by GatewaySend
    // and not by the page, which is how its end can still be awaited.
    delete page;
    QTRY_COMPARE(GatewaySend::running(), 0);
    QVERIFY(changed);
    // The stalled row is judged by its final state alone, which has to be the same 2 that was
    // written before the send.
    if (peerPath != QLatin1String("/stall"))
        QCOMPARE(stateWhenSent, whileSending);
    QCOMPARE(scalarOf(QStringLiteral("SELECT parent_notified FROM sickbay_visits")).toInt(), afterwards);
}

void TestWelfareRegisters::sickbayVisitNeedsSymptoms()
{
    // Symptoms made of spaces count as missing. A learner is picked first, because the form also
    // refuses a save without one and the message would then be a different one.
    CampusWelfarePage page;
    prompts->act([](const PromptRequest &request) {
        dialogField<QComboBox>(request, "learnerCombo")->setCurrentIndex(0);
        dialogField<QLineEdit>(request, "symptomsEdit")->setText(QStringLiteral("   "));
        request.dialog->accept();
    });
    prompts->accept(); // the refusal; the form stays open and the user leaves it
    clickTabButton(page, "sickbayTab", "PrimaryButton");
    QCOMPARE(prompts->requests().at(prompts->count() - 1).title, QStringLiteral("Validation"));
    QCOMPARE(prompts->requests().at(prompts->count() - 1).text,
        QStringLiteral("Presenting symptoms are required."));
    // The refusal has to come before both the insert and the SMS, so the table is empty and the
    // peer has heard nothing.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM sickbay_visits")).toInt(), 0);
    QVERIFY(peer->requests().isEmpty());
}

void TestWelfareRegisters::sickbaySearchFiltersTheVisitsInHand()
{
    // The three visits are chosen to separate the counts: Amina's is from the day before, and
    // Brian's two are from today. One of his is a referral, and one carries a time of day, which
    // must not keep it from counting as today's.
    insertVisit(
        m_amina, QStringLiteral("2026-03-13"), QStringLiteral("Fever"), QStringLiteral("suspected malaria"));
    insertVisit(m_brian, QStringLiteral("2026-03-14"), QStringLiteral("Sprain"), QStringLiteral(""), true);
    insertVisit(m_brian, QStringLiteral("2026-03-14 09:40"), QStringLiteral("Headache"));
    CampusWelfarePage page;
    showTab(page, "sickbayTab");
    auto *table = child<QTableWidget>(page, "sickbayTable");
    auto *banner = child<QLabel>(page, "sickbaySummaryLabel");
    QCOMPARE(banner->text(),
        QStringLiteral(
            "Total Dispensary Visits: 3   •   Today's Visits: 2   •   External Hospital Referrals: 1"));

    // The pointer to a cell is kept to see whether the search builds the table again. Row 0 holds
    // one of today's visits, which the search for malaria hides, so the cell must outlive being
    // hidden.
    QTableWidgetItem *firstCell = table->item(0, 0);
    searchSickbay(page, QStringLiteral("MALARIA"));
    // The word stands in the diagnosis and in small letters, while column 4 shows the symptoms.
    // The match therefore looks past the symptoms and takes no notice of upper or lower case.
    QCOMPARE(shownColumnTexts(table, 4), QStringList{QStringLiteral("Fever")});
    // The search hides rows: a keystroke builds no cell again.
    QCOMPARE(table->item(0, 0), firstCell);
    // The banner follows the search. Only Amina's visit of 13 March is left, which is neither from
    // today nor a referral, so the counts go from 3, 2 and 1 to 1, 0 and 0.
    QCOMPARE(banner->text(),
        QStringLiteral(
            "Total Dispensary Visits: 1   •   Today's Visits: 0   •   External Hospital Referrals: 0"));

    // Typing filters the visits read at the last refresh; a visit stored
    // since shows after the next refresh.
    insertVisit(m_amina, QStringLiteral("2026-03-14"), QStringLiteral("Malaria relapse"));
    // The new visit belongs to ADM-0001 too and would match this search. Only the older one
    // appears, because the search works on what the page has already read.
    searchSickbay(page, QStringLiteral("adm-0001"));
    QCOMPARE(shownColumnTexts(table, 4), QStringList{QStringLiteral("Fever")});
    // The refresh reads the new visit and applies the search again. Both of Amina's visits appear,
    // the newest first, and Brian's two stay hidden.
    page.refreshAll();
    QCOMPARE(shownColumnTexts(table, 4), QStringList({"Malaria relapse", "Fever"}));

    // Typing alone applies the search once typing pauses.
    child<QLineEdit>(page, "sickbaySearchEdit")->setText(QStringLiteral("   "));
    // No Return is sent here, so the check has to wait for the page's own delay. A search made of
    // spaces counts as no search, and all four visits are back.
    QTRY_COMPARE(shownRows(table), 4);
}

void TestWelfareRegisters::registersKeepToTheUsersReach_data()
{
    // A row gives a role, the learners it may see and whether the medical notes are shown to it.
    // The two vary on their own: a bursar sees both learners without the notes, while a teacher
    // sees one learner, also without them.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("admissions"); // on the sickbay, discipline and wallet tabs
    QTest::addColumn<bool>("notesShown");

    const QStringList both{QStringLiteral("ADM-0001"), QStringLiteral("ADM-0002")};
    QTest::newRow("principal") << "Principal" << both << true;
    QTest::newRow("nurse") << "School Nurse" << both << true;
    QTest::newRow("matron") << "Matron" << both << true;
    QTest::newRow("bursar") << "Bursar" << both << false;
    QTest::newRow("clerk") << "Clerk" << both << false;
    QTest::newRow("teacher of grade 7") << "Teacher" << QStringList{QStringLiteral("ADM-0001")} << false;
}

void TestWelfareRegisters::registersKeepToTheUsersReach()
{
    QFETCH(QString, role);
    QFETCH(QStringList, admissions);
    QFETCH(bool, notesShown);
    // The signed-in teacher ("grace") teaches Grade 7, Amina's grade.
    execOrFail(QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, "
                              "email, qualification, network_username) VALUES ('STF-1', 'Grace Wanjiku', '', "
                              "'Teaching', '', '', 'B.Ed', 'grace')"));
    // The timetable entry is what ties the teacher to Grade 7. Its teacher_id is looked up from
    // the staff row, so that row has to be inserted first.
    execOrFail(QStringLiteral("INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
                              "teacher_id, room) VALUES ('Grade 7', 'Monday', '08:00', 'Mathematics', "
                              "(SELECT id FROM staff WHERE staff_no = 'STF-1'), 'Room 1')"));
    // Both learners get one visit, one open case and one deposit. The registers then differ
    // between roles by reach alone, and the number of ledger rows must equal the number of
    // learners seen.
    for (const int learner : {m_amina, m_brian}) {
        insertVisit(learner, QStringLiteral("2026-03-13"), QStringLiteral("Seizure"),
            QStringLiteral("Epilepsy \u2013 confidential"));
        insertCase(learner, QStringLiteral("Open"));
        PocketMoneyTxRecord deposit;
        deposit.studentId = learner;
        deposit.txType = QStringLiteral("DEPOSIT");
        deposit.amount = 500;
        deposit.paymentMode = QStringLiteral("Cash");
        // The deposits go through the database's own method and not through plain SQL. They are
        // made while the Principal from init() is still signed in, before the role under test
        // takes over.
        QVERIFY(DatabaseManager::instance().recordPocketMoneyTransaction(deposit));
    }
    // The role changes before the page is built, so the page is set up and filled with the rights
    // of this user from the start.
    signInAs(role);
    CampusWelfarePage page;
    // Sorting takes the registers' own order out of the comparison, since this test asks which
    // learners are listed and not where they stand.
    const auto sorted = [](QStringList texts) {
        texts.sort();
        return texts;
    };
    showTab(page, "disciplineTab");
    QCOMPARE(sorted(columnTexts(child<QTableWidget>(page, "disciplineTable"), 1)), admissions);
    showTab(page, "pocketMoneyTab");
    QCOMPARE(sorted(columnTexts(child<QTableWidget>(page, "pocketWalletsTable"), 0)), admissions);
    QCOMPARE(child<QTableWidget>(page, "pocketLedgerTable")->rowCount(), admissions.size());
    showTab(page, "sickbayTab");
    auto *sickbay = child<QTableWidget>(page, "sickbayTable");
    QCOMPARE(sorted(columnTexts(sickbay, 1)), admissions);
    // Symptoms and diagnosis are joined into one text, so a note that showed up in either column
    // would be found. The rows themselves stay listed for all roles in the table.
    const QString notes
        = columnTexts(sickbay, 4).join(QLatin1Char('|')) + columnTexts(sickbay, 5).join(QLatin1Char('|'));
    QCOMPARE(notes.contains(QStringLiteral("Epilepsy")), notesShown);
    QCOMPARE(notes.contains(QStringLiteral("Seizure")), notesShown);
    // The notes are not found by a search either.
    searchSickbay(page, QStringLiteral("epilepsy"));
    // A user who may not read the notes gets no hit. A match would tell that the word stands in a
    // learner's visit, even with the cell itself showing nothing of it.
    QCOMPARE(shownRows(sickbay), notesShown ? admissions.size() : 0);
}

void TestWelfareRegisters::disciplineCaseFromTheDialog()
{
    // Brian has left the school before the page is built. He must still be offered, because a case
    // can be recorded for a learner of any status.
    execOrFail(QStringLiteral("UPDATE students SET status = 'Graduated' WHERE id = ?"), {m_brian});
    CampusWelfarePage page;
    prompts->act([](const PromptRequest &request) {
        auto *learner = dialogField<QComboBox>(request, "learnerCombo");
        // Every learner, whatever the status.
        QCOMPARE(comboTexts(learner),
            QStringList({"Amina Hassan (ADM-0001) — Grade 7", "Brian Otieno (ADM-0002) — Grade 4"}));
        learner->setCurrentIndex(1);
        // The fourth entry is the one stored as "Critical" below. The action is typed into an
        // editable box with spaces around it, and the description ends in a line break, so the
        // stored texts also show the trimming.
        dialogField<QComboBox>(request, "severityCombo")->setCurrentIndex(3);
        dialogField<QComboBox>(request, "actionCombo")
            ->setEditText(QStringLiteral("  Meeting with parents "));
        dialogField<QPlainTextEdit>(request, "incidentDetailsEdit")
            ->setPlainText(QStringLiteral(" Fight at lunch \n"));
        dialogField<QCheckBox>(request, "summonsCheck")->setChecked(true);
        request.dialog->accept();
    });
    clickTabButton(page, "disciplineTab", "PrimaryButton");
    // The fields the script did not touch are checked as well: the category, the status "Open",
    // the signed-in name as recorder and the clock's date as the incident date.
    const DisciplineCaseRecord stored = DatabaseManager::instance().disciplineCases(0).value(0);
    QCOMPARE(stored.studentId, m_brian);
    QCOMPARE(stored.category, QStringLiteral("Conduct & Behavior"));
    QCOMPARE(stored.severity, QStringLiteral("Critical"));
    QCOMPARE(stored.actionTaken, QStringLiteral("Meeting with parents"));
    QCOMPARE(stored.description, QStringLiteral("Fight at lunch"));
    QCOMPARE(stored.parentSummoned, true);
    QCOMPARE(stored.status, QStringLiteral("Open"));
    QCOMPARE(stored.recordedBy, QStringLiteral("Nurse Faith"));
    QCOMPARE(stored.incidentDate, QStringLiteral("2026-03-14"));
    QCOMPARE(child<QTableWidget>(page, "disciplineTable")->item(0, 4)->text(),
        QStringLiteral("Conduct & Behavior — Fight at lunch"));

    // The second form is given a learner but no incident summary. The count of 1 at the end shows
    // that the refused form added nothing to the case stored before.
    prompts->act([](const PromptRequest &request) {
        dialogField<QComboBox>(request, "learnerCombo")->setCurrentIndex(0);
        request.dialog->accept();
    });
    prompts->accept(); // the refusal; the form stays open and the user leaves it
    clickTabButton(page, "disciplineTab", "PrimaryButton");
    QCOMPARE(prompts->requests().at(prompts->count() - 1).title, QStringLiteral("Validation"));
    QCOMPARE(
        prompts->requests().at(prompts->count() - 1).text, QStringLiteral("Incident summary is required."));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM discipline_records")).toInt(), 1);
}

void TestWelfareRegisters::disciplineFilterIsExactAndColoured()
{
    // "Reopened" is not among the filter's entries and contains the letters of "Open". It is there
    // to tell an exact match from a search within the text.
    insertCase(m_amina, QStringLiteral("Open"), QStringLiteral("Major"));
    insertCase(m_amina, QStringLiteral("Reopened"), QStringLiteral("Moderate"));
    insertCase(m_brian, QStringLiteral("Resolved"), QStringLiteral("Critical"));
    execOrFail(
        QStringLiteral("INSERT INTO certificate_collections (student_id, cert_type, cert_serial_no, "
                       "collected_by, collector_id_no, collection_date, issued_by) "
                       "VALUES (?, 'KCPE Original Certificate', 'S-1', 'Mama Amina', '', '2026-03-01', 'P')"),
        {m_amina});
    CampusWelfarePage page;
    showTab(page, "disciplineTab");
    auto *table = child<QTableWidget>(page, "disciplineTable");
    auto *banner = child<QLabel>(page, "disciplineSummaryLabel");
    auto *filter = child<QComboBox>(page, "disciplineStatusFilter");
    QCOMPARE(comboTexts(filter), QStringList({"All Cases", "Open", "Under Review", "Suspended", "Resolved"}));
    // The three cases have the same incident date, so the list runs from the last insert back to
    // the first. The cell checks below count on this: row 0 is Critical, row 1 Moderate and row 2
    // Major.
    QCOMPARE(columnTexts(table, 7), QStringList({"Resolved", "Reopened", "Open"}));
    // Two of the three count as active: "Open" and also "Reopened", which is none of the filter's
    // own statuses. Of the three, just the resolved case is left out of the count.
    QCOMPARE(banner->text(),
        QStringLiteral("Discipline Cases Displayed: 3 (2 Active/Pending)   •   Collected KNEC / Leaving "
                       "Certificates Logged: 1"));
    const QColor red(QStringLiteral("#dc2626"));
    // Critical and Major share the red, and Moderate in row 1 must not have it. In the status
    // column the resolved case and the reopened one have colours of their own.
    QCOMPARE(table->item(0, 5)->foreground().color(), red);
    QVERIFY(table->item(1, 5)->foreground().color() != red);
    QCOMPARE(table->item(2, 5)->foreground().color(), red);
    QCOMPARE(table->item(0, 7)->foreground().color(), QColor(QStringLiteral("#059669")));
    QCOMPARE(table->item(1, 7)->foreground().color(), QColor(QStringLiteral("#d97706")));

    filter->setCurrentText(QStringLiteral("Open"));
    QCOMPARE(columnTexts(table, 7), QStringList{QStringLiteral("Open")});
    filter->setCurrentText(QStringLiteral("Resolved"));
    QCOMPARE(columnTexts(table, 7), QStringList{QStringLiteral("Resolved")});
    // The case counts follow the filter, here one case and none active. The certificate count
    // remains 1, since it belongs to the other register of the tab.
    QCOMPARE(banner->text(),
        QStringLiteral("Discipline Cases Displayed: 1 (0 Active/Pending)   •   Collected KNEC / Leaving "
                       "Certificates Logged: 1"));
}

// The register lists the newest 200 cases; a status chosen lists the
// newest 200 of that status, also when every one of the newest 200 cases
// has another: it is the statement's, not a filter over the 200 read.
void TestWelfareRegisters::disciplineFilterReachesCasesBeyondTheNewest200()
{
    // The resolved case goes in first, so the 200 open ones are all newer. It is number 201
    // counted from the newest and falls just outside the list.
    insertCase(m_brian, QStringLiteral("Resolved"), QStringLiteral("Minor"), QStringLiteral("Old case"));
    // The 200 inserts share one transaction, which saves SQLite a commit to disk for each of them.
    QVERIFY(testConnection().transaction());
    for (int n = 0; n < 200; ++n)
        insertCase(m_amina, QStringLiteral("Open"));
    QVERIFY(testConnection().commit());
    CampusWelfarePage page;
    showTab(page, "disciplineTab");
    auto *table = child<QTableWidget>(page, "disciplineTable");
    // Of the 201 stored cases 200 are listed, and the one left out is the resolved case. This
    // makes sure that the filter below has to fetch it, as it is not among the rows in hand.
    QCOMPARE(table->rowCount(), 200);
    QVERIFY(!columnTexts(table, 7).contains(QStringLiteral("Resolved")));
    child<QComboBox>(page, "disciplineStatusFilter")->setCurrentText(QStringLiteral("Resolved"));
    QCOMPARE(columnTexts(table, 4), QStringList{QStringLiteral("Conduct & Behavior — Old case")});
    QVERIFY(child<QLabel>(page, "disciplineSummaryLabel")
                ->text()
                .startsWith(QLatin1String("Discipline Cases Displayed: 1 (0 Active/Pending)")));
}

void TestWelfareRegisters::statusUpdateActsOnTheCaseItOpenedWith()
{
    // The id is kept to tell the two cases apart when the table is read back. Row numbers are no
    // help, because the newer case moves this one down.
    const int odd = insertCase(m_amina, QStringLiteral("Reopened"));
    CampusWelfarePage page;
    showTab(page, "disciplineTab");
    auto *table = child<QTableWidget>(page, "disciplineTable");
    table->selectRow(0);
    // The script changes the register behind the open form and then saves. The update must go to
    // the case shown in the form's label and not to whatever stands in row 0 by then.
    prompts->act([&](const PromptRequest &request) {
        QCOMPARE(dialogField<QLabel>(request, "caseLearnerLabel")->text(),
            QStringLiteral("Amina Hassan (ADM-0001)"));
        // A status outside the four opens as stored, never as "Open".
        QCOMPARE(dialogField<QComboBox>(request, "statusCombo")->currentText(), QStringLiteral("Reopened"));
        QCOMPARE(dialogField<QLineEdit>(request, "actionEdit")->text(), QStringLiteral("Warning"));
        // A newer case arrives and the page reloads: row 0 is now that case.
        insertCase(m_brian, QStringLiteral("Open"));
        page.refreshAll();
        dialogField<QComboBox>(request, "statusCombo")->setCurrentText(QStringLiteral("Resolved"));
        // The emptied action is saved without wiping the old one: the case is expected to keep
        // "Warning". An empty field here means no change.
        dialogField<QLineEdit>(request, "actionEdit")->clear();
        request.dialog->accept();
    });
    clickTabButton(page, "disciplineTab", "updateCaseStatusButton");
    // The table is read directly, so the check does not lean on the page's own view. The ids give
    // the order, with the older case first, while the page lists the newer one on top.
    QSqlQuery q(testConnection());
    QVERIFY(q.exec(QStringLiteral("SELECT id, status, action_taken FROM discipline_records ORDER BY id")));
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1 %2 %3")
                    .arg(q.value(0).toInt() == odd ? "odd" : "new", q.value(1).toString(),
                        q.value(2).toString());
    QCOMPARE(rows, QStringList({"odd Resolved Warning", "new Open Warning"}));
    QCOMPARE(columnTexts(table, 7), QStringList({"Open", "Resolved"}));
}

void TestWelfareRegisters::summonsLetter_data()
{
    // Three states of the school's name: no entry gives the default heading, an entry stored empty
    // gives no heading at all, and a name with markup has to be printed letter by letter.
    QTest::addColumn<bool>("nameStored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("heading");
    QTest::newRow("no school name") << false << ""
                                    << "Orvanta Academy";
    QTest::newRow("school name stored empty") << true << ""
                                              << "";
    QTest::newRow("school name with markup") << true << "St. <i>Mary</i> & Co"
                                             << "St. <i>Mary</i> & Co";
}

void TestWelfareRegisters::summonsLetter()
{
    QFETCH(bool, nameStored);
    QFETCH(QString, name);
    QFETCH(QString, heading);
    // The printed letter is read back with pdftotext, so the test depends on that tool being
    // there.
    ORVANTA_REQUIRE_TOOL("pdftotext");
    // Written past the store, which refuses an empty name now: a database
    // from before may still hold one.
    if (nameStored)
        execOrFail(
            QStringLiteral("INSERT OR REPLACE INTO school_settings (key, value) VALUES ('school_name', ?)"),
            {name});
    // The details hold tags, an ampersand and "%2". Taken as rich text the tags would vanish from
    // the letter, and in a chain of QString::arg() calls a "%2" in the inserted text would be
    // replaced by the next value.
    insertCase(
        m_amina, QStringLiteral("Open"), QStringLiteral("Major"), QStringLiteral("<b>Fight</b> & %2 damage"));
    CampusWelfarePage page;
    showTab(page, "disciplineTab");
    child<QTableWidget>(page, "disciplineTable")->selectRow(0);
    prompts->accept();
    clickTabButton(page, "disciplineTab", "printSummonsButton");
    QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
    QCOMPARE(
        prompts->last().title, QStringLiteral("Official Parent Summons & Conduct Notice — Amina Hassan"));
    // Read back exactly as written: no "ffi" joined into a ligature character.
    const QString text = pdfText(prompts->previewFiles().value(0)).simplified();
    // No phone stored: nothing follows "Tel:".
    const QString subtitle
        = QStringLiteral("Office of the Deputy Principal & Disciplinary Committee • Tel: OFFICIAL PARENT");
    // With an empty heading the letter has to begin with the subtitle itself. With a heading, one
    // space stands between the two, since simplified() turns the line breaks of the PDF text into
    // single spaces.
    QVERIFY2(text.startsWith(heading.isEmpty() ? subtitle : heading + QLatin1Char(' ') + subtitle),
        qPrintable(text));
    // The letter carries today's date from the test's clock, while the incident keeps its own date
    // of 2026-03-10. Checking both makes sure that neither is used in place of the other.
    QVERIFY2(
        text.contains(QLatin1String("Date: 2026-03-14 Learner Name: Amina Hassan Admission No: ADM-0001")),
        qPrintable(text));
    QVERIFY(text.contains(QLatin1String("Incident Date: 2026-03-10")));
    QVERIFY(text.contains(QLatin1String("Category & Severity: Conduct & Behavior (Major)")));
    QVERIFY2(text.contains(QLatin1String("Incident Details: <b>Fight</b> & %2 damage")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("Recommended Action: Warning")));
    // Previewing the letter leaves no discipline entry in the audit log. The case was put in by
    // plain SQL, so any such entry would have come from the page.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE action LIKE 'DISCIPLINE%'")).toInt(),
        0);
}

void TestWelfareRegisters::handoverIsListedWhateverTheFilter()
{
    execOrFail(QStringLiteral("UPDATE students SET status = 'Graduated' WHERE id = ?"), {m_brian});
    // The user signs in with a role but without a name. The last cell of the row below shows what
    // stands in for it as the issuer, which is the role "Principal".
    signInAs(QStringLiteral("Principal"), QString());
    CampusWelfarePage page;
    prompts->act([](const PromptRequest &request) {
        auto *learner = dialogField<QComboBox>(request, "learnerCombo");
        QCOMPARE(comboTexts(learner),
            QStringList({"Amina Hassan (ADM-0001) — Grade 7 [Active]",
                "Brian Otieno (ADM-0002) — Grade 4 [Graduated]"}));
        learner->setCurrentIndex(1);
        QCOMPARE(comboTexts(dialogField<QComboBox>(request, "certTypeCombo")),
            QStringList({"KCSE Original Certificate", "KJSEA Assessment Certificate", "KPSEA Certificate",
                "KCPE Original Certificate", "School Leaving Certificate"}));
        // The fifth entry is the School Leaving Certificate, as the list checked just above shows.
        // The serial number is typed with spaces around it and must come out as "LC-0042".
        dialogField<QComboBox>(request, "certTypeCombo")->setCurrentIndex(4);
        dialogField<QLineEdit>(request, "certSerialEdit")->setText(QStringLiteral(" LC-0042 "));
        dialogField<QLineEdit>(request, "collectedByEdit")->setText(QStringLiteral("Mary Otieno"));
        request.dialog->accept();
    });
    clickTabButton(page, "disciplineTab", "recordHandoverButton");
    auto *table = child<QTableWidget>(page, "certificateTable");
    QCOMPARE(table->rowCount(), 1);
    QStringList row;
    for (int c = 0; c < table->columnCount(); ++c)
        row << table->item(0, c)->text();
    // The row is compared whole, in column order. The collector's ID number was left empty and
    // still has its brackets, and the date is the clock's day as the page writes it.
    QCOMPARE(row,
        QStringList({"14 Mar 2026", "ADM-0002", "Brian Otieno", "Grade 4", "School Leaving Certificate",
            "LC-0042", "Mary Otieno (ID: )", "Principal"}));

    // No case is suspended, in fact there are no cases at all, so the filter leaves the case list
    // empty. The handover must stay in its table and in the banner's count.
    child<QComboBox>(page, "disciplineStatusFilter")->setCurrentText(QStringLiteral("Suspended"));
    QCOMPARE(table->rowCount(), 1);
    QVERIFY(child<QLabel>(page, "disciplineSummaryLabel")
                ->text()
                .endsWith(QLatin1String("Collected KNEC / Leaving Certificates Logged: 1")));

    // The serial number is given and the collector's name is only spaces, so it is the name alone
    // that brings the refusal. The table keeps its one row.
    prompts->act([](const PromptRequest &request) {
        dialogField<QComboBox>(request, "learnerCombo")->setCurrentIndex(0);
        dialogField<QLineEdit>(request, "certSerialEdit")->setText(QStringLiteral("LC-1"));
        dialogField<QLineEdit>(request, "collectedByEdit")->setText(QStringLiteral("  "));
        request.dialog->accept();
    });
    prompts->accept(); // the refusal; the form stays open and the user leaves it
    clickTabButton(page, "disciplineTab", "recordHandoverButton");
    QCOMPARE(prompts->requests().at(prompts->count() - 1).title, QStringLiteral("Validation"));
    QCOMPARE(prompts->requests().at(prompts->count() - 1).text,
        QStringLiteral("Certificate serial number and collector name are required."));
    QCOMPARE(table->rowCount(), 1);
}

void TestWelfareRegisters::clubEnrolmentReplacesWithinTheTerm()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A membership belongs to a term of a year, so both are set before the page is built. The
    // three enrolments below then fall into the same term, which makes the third a replacement.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    CampusWelfarePage page;
    prompts->act([](const PromptRequest &request) {
        // The form opens with 3:45 PM, yet a club saved with the field emptied is listed with 3:30
        // PM. The prefilled text and the value used for an empty field are two different ones.
        QCOMPARE(dialogField<QLineEdit>(request, "scheduleEdit")->text(), QStringLiteral("Thursday 3:45 PM"));
        dialogField<QLineEdit>(request, "clubNameEdit")->setText(QStringLiteral(" Debate Club "));
        dialogField<QLineEdit>(request, "scheduleEdit")->clear();
        request.dialog->accept();
    });
    clickTabButton(page, "clubsAndAssetsTab", "PrimaryButton");
    auto *clubs = child<QTableWidget>(page, "clubsTable");
    QCOMPARE(columnTexts(clubs, 0), QStringList{QStringLiteral("Debate Club")});
    QCOMPARE(columnTexts(clubs, 3), QStringList{QStringLiteral("Thursday 3:30 PM")});

    // Enrols the learner at the given place in the list, where 0 is Amina and 1 is Brian. `asked`
    // queues a Yes after the form, for the question that comes when the learner is already in the
    // club this term.
    const auto enrol = [&](int learnerRow, const QString &role, bool asked = false) {
        // The values are captured by copy, since the script runs later, when the click below opens
        // the form.
        prompts->act([=](const PromptRequest &request) {
            QCOMPARE(comboTexts(dialogField<QComboBox>(request, "clubCombo")),
                QStringList{QStringLiteral("Debate Club [Academic Club]")});
            dialogField<QComboBox>(request, "learnerCombo")->setCurrentIndex(learnerRow);
            dialogField<QComboBox>(request, "clubRoleCombo")->setEditText(role);
            request.dialog->accept();
        });
        if (asked)
            prompts->press(QMessageBox::Yes);
        clickTabButton(page, "clubsAndAssetsTab", "assignClubMemberButton");
    };
    enrol(0, QStringLiteral("Member"));
    enrol(1, QStringLiteral("Member"));
    // The term's membership is replaced on the user's word, naming what
    // stands, and keeps its row (it was once deleted and added again).
    enrol(0, QStringLiteral("  Captain "), true);
    // The last prompt is the question that was answered with Yes. It has to name the role that
    // stands, "Member", and not the one about to replace it.
    QVERIFY2(prompts->last().text.contains(QStringLiteral("as Member / Active")),
        qPrintable(prompts->last().text));
    auto *members = child<QTableWidget>(page, "clubMembersTable");
    // The newest membership is listed first, so Brian stands above Amina. Had her membership been
    // deleted and added again, she would have the newer row and come out on top.
    QCOMPARE(columnTexts(members, 1), QStringList({"Brian Otieno (Grade 4)", "Amina Hassan (Grade 7)"}));
    QCOMPARE(columnTexts(members, 2), QStringList({"Member", "Captain"}));
    // Three enrolments were saved, but the third replaced the first. The club therefore counts two
    // members.
    QCOMPARE(columnTexts(clubs, 4), QStringList{QStringLiteral("2")});
    QVERIFY(child<QLabel>(page, "clubsSummaryLabel")
                ->text()
                .startsWith(QStringLiteral("Active Clubs & Teams: 1 (2 Learner Memberships)  •  ")));

    // A name taken already is the store's refusal.
    prompts->act([](const PromptRequest &request) {
        dialogField<QLineEdit>(request, "clubNameEdit")->setText(QStringLiteral("Debate Club"));
        request.dialog->accept();
    });
    prompts->accept(); // the refusal; the form stays open and the user leaves it
    clickTabButton(page, "clubsAndAssetsTab", "PrimaryButton");
    QCOMPARE(prompts->requests().at(prompts->count() - 1).title, QStringLiteral("Save Failed"));
    // The refused club is not added, so the table still has the one row from the start of the
    // test.
    QCOMPARE(clubs->rowCount(), 1);
}

void TestWelfareRegisters::assetRegisteredWithGeneratedTagAndTotal()
{
    // The expected amounts are written by the same formatter the page's money is compared with, so
    // the test does not depend on how a currency is set out.
    const LocalizationManager *money = LocalizationManager::instance();
    insertAsset(QStringLiteral("BOM-LAB-022"), QStringLiteral("Microscope"), 1250.5);
    CampusWelfarePage page;
    prompts->act([](const PromptRequest &request) {
        auto *value = dialogField<QDoubleSpinBox>(request, "purchaseValueSpin");
        // The value starts at 25000, and the limits allow anything from 0 to 500 million. The test
        // then saves an asset at either limit, so both ends are proven to be accepted.
        QCOMPARE(value->value(), 25000.0);
        QCOMPARE(value->minimum(), 0.0);
        QCOMPARE(value->maximum(), 500000000.0);
        value->setValue(0);
        dialogField<QLineEdit>(request, "assetNameEdit")->setText(QStringLiteral(" Donated bench "));
        dialogField<QComboBox>(request, "conditionCombo")->setCurrentText(QStringLiteral("Fair"));
        request.dialog->accept();
    });
    clickTabButton(page, "clubsAndAssetsTab", "SuccessButton");
    // The second asset leaves the condition untouched and is listed as "Good", while the first was
    // set to "Fair". Its tag is typed with spaces around it, which the list must not show.
    prompts->act([](const PromptRequest &request) {
        dialogField<QLineEdit>(request, "assetTagEdit")->setText(QStringLiteral("  BOM-BUS-01 "));
        dialogField<QLineEdit>(request, "assetNameEdit")->setText(QStringLiteral("School Bus"));
        dialogField<QDoubleSpinBox>(request, "purchaseValueSpin")->setValue(500000000);
        request.dialog->accept();
    });
    clickTabButton(page, "clubsAndAssetsTab", "SuccessButton");

    auto *assets = child<QTableWidget>(page, "assetsTable");
    const QStringList tags = columnTexts(assets, 0);
    QCOMPARE(tags.size(), 3);
    // The donated bench was saved without a tag, so one had to be made up for it: "BOM-" and six
    // digits. The digits are not known beforehand, and the pattern checks the form alone.
    QVERIFY2(QRegularExpression(QStringLiteral("^BOM-[0-9]{6}$")).match(tags.at(0)).hasMatch(),
        qPrintable(tags.at(0)));
    // The list is in the order of the tags, with digits before letters. The generated tag
    // therefore comes first, then BUS and then LAB, although the LAB asset was stored before the
    // other two.
    QCOMPARE(tags.mid(1), QStringList({"BOM-BUS-01", "BOM-LAB-022"}));
    QCOMPARE(columnTexts(assets, 4),
        QStringList({money->formatMoney(0), money->formatMoney(500000000), money->formatMoney(1250.5)}));
    QCOMPARE(columnTexts(assets, 5), QStringList({"Fair", "Good", "Good"}));
    // The total is 0 + 500000000 + 1250.5 = 500001250.5. The asset without value adds nothing to
    // the sum but does count among the three.
    QVERIFY(child<QLabel>(page, "clubsSummaryLabel")
                ->text()
                .endsWith(QStringLiteral("BOM Registered Assets: 3  •  Total Asset Valuation: %1")
                              .arg(money->formatMoney(500001250.5))));

    // The form is saved as it opens, with no name typed. An empty tag alone would not stop it, as
    // the first asset showed, so the refusal speaks of the description.
    prompts->act([](const PromptRequest &request) { request.dialog->accept(); });
    prompts->accept(); // the refusal; the form stays open and the user leaves it
    clickTabButton(page, "clubsAndAssetsTab", "SuccessButton");
    QCOMPARE(prompts->requests().at(prompts->count() - 1).title, QStringLiteral("Save Failed"));
    QCOMPARE(
        prompts->requests().at(prompts->count() - 1).text, QStringLiteral("Asset description is required."));
}

void TestWelfareRegisters::assetDeletion_data()
{
    // The outcome column steers the test as well as its checks: it decides how many answers are
    // queued and which prompts, rows and audit entry are expected.
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("goneMeanwhile"); // deleted elsewhere after the table was filled
    QTest::addColumn<QString>("outcome");    // "refused", "kept", "deleted", "failed"
    QTest::newRow("matron") << "Matron" << int(QMessageBox::Yes) << false << "refused";
    QTest::newRow("teacher") << "Teacher" << int(QMessageBox::Yes) << false << "refused";
    QTest::newRow("principal says no") << "Principal" << int(QMessageBox::No) << false << "kept";
    QTest::newRow("bursar says yes") << "Bursar" << int(QMessageBox::Yes) << false << "deleted";
    QTest::newRow("gone meanwhile") << "Accountant" << int(QMessageBox::Yes) << true << "failed";
}

void TestWelfareRegisters::assetDeletion()
{
    QFETCH(QString, role);
    QFETCH(int, answer);
    QFETCH(bool, goneMeanwhile);
    QFETCH(QString, outcome);
    insertAsset(QStringLiteral("BOM-000001"), QStringLiteral("Desk"), 100);
    // Printer has the higher tag and stands in row 1, which is the row chosen below. Desk has to
    // be left in place in all five rows.
    const int printer = insertAsset(QStringLiteral("BOM-000002"), QStringLiteral("Printer"), 45000);
    signInAs(role);
    CampusWelfarePage page;
    showTab(page, "clubsAndAssetsTab");
    auto *assets = child<QTableWidget>(page, "assetsTable");
    assets->selectRow(1);
    // The answers depend on how far the deletion gets. A refused role sees one message, a
    // permitted one sees the question, and an asset already gone brings a warning after the Yes.
    if (outcome == QLatin1String("refused")) {
        prompts->accept();
    } else {
        prompts->press(QMessageBox::StandardButton(answer));
        // Another desk removed the asset since the table was filled.
        if (goneMeanwhile)
            execOrFail(QStringLiteral("DELETE FROM school_assets WHERE id = ?"), {printer});
        if (outcome == QLatin1String("failed"))
            prompts->accept();
    }
    clickTabButton(page, "clubsAndAssetsTab", "deleteAssetButton");

    if (outcome == QLatin1String("refused")) {
        // Refused before the question.
        QCOMPARE(prompts->count(), 1);
        QCOMPARE(prompts->last().title, RoleAccess::accessRestrictedTitle());
    } else {
        QCOMPARE(prompts->requests().at(0).title, QStringLiteral("Delete Asset"));
        // The question names the record it removes.
        QCOMPARE(prompts->requests().at(0).text,
            QStringLiteral("Remove the BOM asset record BOM-000002 (Printer)?"));
    }
    if (outcome == QLatin1String("failed")) {
        QCOMPARE(prompts->last().kind, PromptKind::Warning);
        QCOMPARE(prompts->last().title, QStringLiteral("Delete Failed"));
        QCOMPARE(prompts->last().text, QStringLiteral("Asset not found."));
    }
    // A failed deletion also ends with the printer off the list, since the table has to show by
    // then that the asset is gone. It stays listed after a refusal or a No.
    const bool deleted = outcome == QLatin1String("deleted") || outcome == QLatin1String("failed");
    QCOMPARE(columnTexts(assets, 1),
        deleted ? QStringList{QStringLiteral("Desk")} : QStringList({"Desk", "Printer"}));
    const AuditLogRecord last = DatabaseManager::instance().auditEntries(1).value(0);
    // Compared in both directions: the newest audit entry is the deletion when the asset was
    // deleted here, and is something else in the other rows. A failed attempt must not be logged
    // as a deletion.
    QCOMPARE(last.action == QLatin1String("BOM_ASSET_DELETE"), outcome == QLatin1String("deleted"));
    if (outcome == QLatin1String("deleted"))
        QCOMPARE(last.details, QStringLiteral("BOM-000002 Printer (value 45000.00)"));
}

void TestWelfareRegisters::formWithoutAPickedLearnerStaysOpen_data()
{
    // The typed fields are enough to satisfy each form apart from the learner. The refusal that
    // follows can then only be about the learner.
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("fields"); // "objectName=text" typed before the first Save
    QTest::addColumn<QString>("table");
    QTest::newRow("sickbay visit") << "sickbayTab"
                                   << "PrimaryButton" << QStringList{"symptomsEdit=Fever"} << "sickbayTable";
    QTest::newRow("discipline case") << "disciplineTab"
                                     << "PrimaryButton" << QStringList{"incidentDetailsEdit=Fight at lunch"}
                                     << "disciplineTable";
    QTest::newRow("certificate handover")
        << "disciplineTab"
        << "recordHandoverButton" << QStringList{"certSerialEdit=LC-7", "collectedByEdit=Mary Otieno"}
        << "certificateTable";
    QTest::newRow("club member") << "clubsAndAssetsTab"
                                 << "assignClubMemberButton"
                                 << QStringList{"achievementEdit=Captain of the year"} << "clubMembersTable";
}

void TestWelfareRegisters::formWithoutAPickedLearnerStaysOpen()
{
    QFETCH(QString, tab);
    QFETCH(QString, button);
    QFETCH(QStringList, fields);
    QFETCH(QString, table);
    // A club is needed for the club member row, whose form does not open without one. The other
    // three rows are not affected by it.
    insertClub(QStringLiteral("Chess"));
    CampusWelfarePage page;
    // Reads a field back as text, whether it is a single line or a larger text box. The incident
    // details are the larger kind and the other fields in the data are single lines.
    const auto fieldText = [](const PromptRequest &request, const QString &name) {
        if (auto *line = request.dialog->findChild<QLineEdit *>(name))
            return line->text();
        auto *plain = request.dialog->findChild<QPlainTextEdit *>(name);
        return plain ? plain->toPlainText() : QString();
    };
    // Saved with the learner box untouched: nobody is chosen for the user.
    QStringList kept;
    // The one script saves the same form twice. The warning comes up inside the first accept() and
    // takes the answer queued after this script, and then the script goes on with the form still
    // open.
    prompts->act([&](const PromptRequest &request) {
        QCOMPARE(dialogField<QComboBox>(request, "learnerCombo")->currentText(), QString());
        for (const QString &pair : fields) {
            // The pair is split at its first equals sign. For "certSerialEdit=LC-7" the name is
            // "certSerialEdit" and the text "LC-7", and a further equals sign would stay in the
            // text.
            const QString name = pair.section(QLatin1Char('='), 0, 0);
            const QString text = pair.section(QLatin1Char('='), 1);
            if (auto *line = request.dialog->findChild<QLineEdit *>(name))
                line->setText(text);
            else
                dialogField<QPlainTextEdit>(request, qPrintable(name))->setPlainText(text);
        }
        request.dialog->accept();
        // The form stays open with what was typed; the learner is picked now.
        QCOMPARE(request.dialog->result(), int(QDialog::Rejected));
        for (const QString &pair : fields) {
            const QString name = pair.section(QLatin1Char('='), 0, 0);
            // The fields are read again after the refusal and put back into the form "name=text".
            // The list can then be compared directly with the one from the data row.
            kept << name + QLatin1Char('=') + fieldText(request, name);
        }
        auto *learner = dialogField<QComboBox>(request, "learnerCombo");
        // The learner is found by the id stored with the entry and not by position. Brian is the
        // second learner, so a form that quietly took the first one would be caught by the row
        // check at the end.
        learner->setCurrentIndex(learner->findData(m_brian));
        request.dialog->accept();
    });
    prompts->accept();
    clickTabButton(page, qPrintable(tab), qPrintable(button));
    // Two prompts in all: the form, which is opened once, and the warning. A second form would
    // mean that the first one had closed on the refusal.
    QCOMPARE(prompts->count(), 2);
    QCOMPARE(prompts->requests().at(1).kind, PromptKind::Warning);
    QCOMPARE(prompts->requests().at(1).title, QStringLiteral("No Learner Chosen"));
    QCOMPARE(kept, fields);
    auto *register_ = child<QTableWidget>(page, qPrintable(table));
    // One row shows that the refused save stored nothing and the second save stored its record
    // once.
    QCOMPARE(register_->rowCount(), 1);
    // The row is the learner picked on the second try.
    QString row;
    // The learner's name stands in different columns in the four registers, so the whole row is
    // joined and searched.
    for (int column = 0; column < register_->columnCount(); ++column)
        row += columnTexts(register_, column).value(0) + QLatin1Char('|');
    QVERIFY2(row.contains(QLatin1String("Brian Otieno")), qPrintable(row));
}

void TestWelfareRegisters::rowActionsWaitForARow_data()
{
    // The rows pair a button with the table whose chosen row it acts on. Two of the buttons share
    // the discipline table and the third belongs to the assets.
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("table");
    QTest::newRow("case status") << "disciplineTab"
                                 << "updateCaseStatusButton"
                                 << "disciplineTable";
    QTest::newRow("summons letter") << "disciplineTab"
                                    << "printSummonsButton"
                                    << "disciplineTable";
    QTest::newRow("asset deletion") << "clubsAndAssetsTab"
                                    << "deleteAssetButton"
                                    << "assetsTable";
}

void TestWelfareRegisters::rowActionsWaitForARow()
{
    QFETCH(QString, tab);
    QFETCH(QString, button);
    QFETCH(QString, table);
    // A case and an asset are both added, so whichever table the data row names has exactly one
    // row to choose.
    insertCase(m_brian, QStringLiteral("Open"));
    insertAsset(QStringLiteral("BOM-1"), QStringLiteral("Desk"), 100);
    CampusWelfarePage page;
    showTab(page, qPrintable(tab));
    auto *action = child<QWidget>(page, qPrintable(tab))->findChild<QPushButton *>(button);
    auto *rows = child<QTableWidget>(page, qPrintable(table));
    QVERIFY(action && rows);
    QCOMPARE(rows->rowCount(), 1);
    // Setting the current cell to -1, -1 leaves no row chosen, whatever the load had made current.
    // The button has to follow that change and the next one without a reload.
    rows->setCurrentCell(-1, -1);
    QVERIFY(!action->isEnabled());
    rows->setCurrentCell(0, 0);
    QVERIFY(action->isEnabled());
    // A reload that empties the register takes the row away again.
    execOrFail(QStringLiteral("DELETE FROM discipline_records"));
    // Both registers are emptied, so the same steps serve all three data rows. The button must be
    // disabled by the reload itself, as nothing here touches the selection.
    execOrFail(QStringLiteral("DELETE FROM school_assets"));
    page.refreshAll();
    QCOMPARE(rows->rowCount(), 0);
    QVERIFY(!action->isEnabled());
}

void TestWelfareRegisters::emptyRegistersSayHowToStart()
{
    CampusWelfarePage page;
    showTab(page, "sickbayTab");
    auto *visits = child<QTableWidget>(page, "sickbayTable");
    // The hint is a label lying on the table's viewport and not a row in it. The row count
    // therefore stays at 0 while the hint is on screen.
    auto *hint = visits->viewport()->findChild<QLabel *>(QStringLiteral("emptyTableHint"));
    QVERIFY(hint);
    // The page is not shown in this test, so isVisible() would be false in any case. isHidden()
    // tells whether the label itself was hidden, and this is what is being asked.
    QVERIFY(!hint->isHidden());
    QCOMPARE(hint->text(),
        QStringLiteral("No sickbay visits yet. Log the first with \u201c+ Log Sickbay Clinic Visit\u201d."));
    // The visit is written past the page, so the hint goes only when the refresh has read it.
    insertVisit(m_amina, QStringLiteral("2026-03-14 09:00"), QStringLiteral("Cough"));
    page.refreshAll();
    QCOMPARE(visits->rowCount(), 1);
    QVERIFY(hint->isHidden());
    // A search that matches nothing says so, not that nothing was logged.
    searchSickbay(page, QStringLiteral("zzz"));
    // The visit is still in the table, only hidden by the search. The hint has to go by the rows
    // shown and not by the row count, which is still 1.
    QCOMPARE(shownRows(visits), 0);
    QVERIFY(!hint->isHidden());
    QCOMPARE(hint->text(), QStringLiteral("No visit matches \u201czzz\u201d."));
}

void TestWelfareRegisters::registersShowDatesAsPeopleReadThem()
{
    // The visit has a time and the case just a date, so both forms are covered. "2026-03-13
    // 08:05:00" must read "13 Mar 2026, 08:05" without the seconds, and "2026-03-10" must read "10
    // Mar 2026" without a time.
    insertVisit(m_amina, QStringLiteral("2026-03-13 08:05:00"), QStringLiteral("Cough"));
    insertCase(m_brian, QStringLiteral("Open"));
    CampusWelfarePage page;
    // Stored ISO dates and moments read as the rest of the program writes them.
    showTab(page, "sickbayTab");
    QCOMPARE(columnTexts(child<QTableWidget>(page, "sickbayTable"), 0),
        QStringList{QStringLiteral("13 Mar 2026, 08:05")});
    showTab(page, "disciplineTab");
    QCOMPARE(columnTexts(child<QTableWidget>(page, "disciplineTable"), 0),
        QStringList{QStringLiteral("10 Mar 2026")});
    // A heading cut by a narrow column shows whole as its tip.
    QTableWidgetItem *heading = child<QTableWidget>(page, "transportRoutesTable")->horizontalHeaderItem(5);
    // One heading of the transport table is taken as the example. Its tip has to be the same text
    // as the heading.
    QCOMPARE(heading->toolTip(), heading->text());
}

// Supplies main() with an application object that can show widgets and runs the class above. The
// moc file is included after it because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestWelfareRegisters)
#include "tst_welfareregisters.moc"
