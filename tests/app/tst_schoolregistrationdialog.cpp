/*
 * Drives the school registration dialog through its named child widgets and checks what it shows,
 * refuses, stores and leaves on the screen. For each test a clean database and a recording store
 * are set up, so a test can read the request the dialog handed over; tests about real writes take
 * the recording store away first and read the settings back through DatabaseManager. Message boxes
 * are answered from a script, whose answers have to be queued before the click that brings the box
 * up. The store, the curriculum catalogue and the theme are shared by the whole process, so they
 * are put back after each test.
 */
#include "app/SchoolRegistrationDialog.h"
#include "app/SchoolRegistrationStore.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/FirstPasswordChange.h"
#include "core/platform/AppResources.h"
#include "core/ui/MultiSelectComboBox.h"

#include "core/ui/AppTheme.h"

#include "support/Contrast.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"
#include "support/Themes.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace orvanta;
using orvanta::test::child;

namespace {

// Records what was registered instead of storing it.
class FakeStore : public SchoolRegistrationStore
{
public:
    // Holds the requests in the order they came, refused ones included, so an empty list proves
    // that the dialog stopped before it reached the store.
    QList<SchoolRegistrationRequest> registered;
    bool storeSucceeds = true;

    // Handed on only when storeSucceeds is false. Left empty, it stands for a store that fails
    // without a reason, and the dialog then has to find words of its own.
    QString refusalToGive;

    bool registerSchool(const SchoolRegistrationRequest &request) override
    {
        registered << request;
        // Set on each call, so a refusal from an earlier attempt does not outlive a later success.
        m_refusal = storeSucceeds ? QString() : refusalToGive;
        return storeSucceeds;
    }
};

// Takes the name from the catalogue, so the expected messages follow the catalogue's wording
// instead of repeating it here.
QString curriculumName(const char *id)
{
    return CurriculumCatalog::instance().curriculum(QLatin1String(id)).name;
}

} // namespace

// Qt Test runs the private slots as tests: initTestCase once, init and cleanup around each test
// and each of its data rows. A slot whose name ends in _data fills the table for the test of the
// same name, so the two names must stay in step.
class TestSchoolRegistrationDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensWithCbcAndSummaryFollowsSelection();
    void refusals_data();
    void refusals();
    void registersWhatWasTyped();
    void successMessageNamesEmailOnlyWhenGiven();
    void failedStoreKeepsTheDialogOpen();
    void refusalOfAHeldUsernameStandsBesideTheField_data();
    void refusalOfAHeldUsernameStandsBesideTheField();
    void cancelStoresNothing();
    void escapeAsksBeforeDiscardingAFilledForm_data();
    void escapeAsksBeforeDiscardingAFilledForm();
    void defaultStoreRegistersThroughTheDatabase();
    void profileUpdateWritesOnlyWhatTheUserChanged_data();
    void profileUpdateWritesOnlyWhatTheUserChanged();
    void aProfileUpdateRefusedAtItsLastStepLeavesTheCurriculaAsStored();
    void firstKeystrokesGoToTheSchoolName();
    void formFitsItsWindow_data();
    void formFitsItsWindow();
    void requiredLabelsHaveOneStar();
    void readableInBothThemes_data();
    void readableInBothThemes();

private:
    // A dialog filled with a valid registration.
    std::unique_ptr<SchoolRegistrationDialog> filledDialog();

    std::unique_ptr<test::TestEnvironment> m_env;
    // Owned here, while SchoolRegistrationStore is given only the bare pointer. That pointer has
    // to be taken back before this object is destroyed.
    std::unique_ptr<FakeStore> m_store;
};

void TestSchoolRegistrationDialog::initTestCase()
{
    registerAppResources();
}

void TestSchoolRegistrationDialog::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    // The catalogue is one object for the whole process, so curricula activated by an earlier test
    // would still be active here. Tests such as failedStoreKeepsTheDialogOpen count on starting
    // with kenyan_cbc alone.
    CurriculumCatalog::instance().resetForTests();
    m_store = std::make_unique<FakeStore>();
    SchoolRegistrationStore::setCurrent(m_store.get());
}

void TestSchoolRegistrationDialog::cleanup()
{
    // Done here and not at the end of the theme test, because a failed check returns from the test
    // at once, while cleanup still runs. Without it, one failure in the dark row would leave the
    // dark theme on for the tests after it.
    if (AppTheme::isDarkMode())
        AppTheme::applyLightTheme(*qApp);
    // Unset before the reset on the next line, so that the current store never points at a
    // destroyed object. Tests that have already set it to null lose nothing by this.
    SchoolRegistrationStore::setCurrent(nullptr);
    m_store.reset();
    CurriculumCatalog::instance().resetForTests();
    m_env.reset();
}

// Fills only what the dialog does not fill by itself: the user name "admin", the campus and the
// first curriculum keep their opening values. The blanks around both names are meant, as
// registersWhatWasTyped checks that they are trimmed. The dialog is returned hidden; a test that
// checks visibility or focus has to show it first.
std::unique_ptr<SchoolRegistrationDialog> TestSchoolRegistrationDialog::filledDialog()
{
    auto dialog = std::make_unique<SchoolRegistrationDialog>();
    child<QLineEdit>(dialog.get(), "schoolNameEdit")->setText(QStringLiteral("  Mwangaza Junior School "));
    child<QLineEdit>(dialog.get(), "principalNameEdit")->setText(QStringLiteral(" Grace Wanjiku "));
    child<QLineEdit>(dialog.get(), "passwordEdit")->setText(QStringLiteral("Secret#2024"));
    child<QLineEdit>(dialog.get(), "confirmPasswordEdit")->setText(QStringLiteral("Secret#2024"));
    return dialog;
}

void TestSchoolRegistrationDialog::opensWithCbcAndSummaryFollowsSelection()
{
    SchoolRegistrationDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Register Your School"));
    auto *combo = child<MultiSelectComboBox>(&dialog, "curriculaCombo");
    auto *summary = child<QLabel>(&dialog, "curriculaSummaryLabel");
    const QList<CurriculumDefinition> all = CurriculumCatalog::instance().allCurricula();
    QCOMPARE(combo->count(), all.size());
    const CurriculumDefinition cbc = all.first();
    // The first entry is the flag, two blanks, the name and the region in brackets. All three
    // values go into one arg call, so a percent sign inside one of them is not taken for a
    // placeholder.
    QCOMPARE(combo->itemText(0), QStringLiteral("%1  %2 (%3)").arg(cbc.flag, cbc.name, cbc.region));
    QCOMPARE(combo->selectedItems(), QStringList{QStringLiteral("kenyan_cbc")});
    // The label holds markup, so the name, the description and the grading scheme are expected in
    // escaped form; an ampersand or angle bracket in the catalogue would otherwise be read as part
    // of the markup.
    QCOMPARE(summary->text(),
        QStringLiteral("<b>%1 %2:</b> %3 &bull; <b>Grading:</b> %4 (%5)")
            .arg(cbc.flag, cbc.name.toHtmlEscaped(), cbc.description.toHtmlEscaped(),
                cbc.gradingScheme.toHtmlEscaped(), cbc.currencyCode));
    QCOMPARE(child<QLineEdit>(&dialog, "adminUsernameEdit")->text(), QStringLiteral("admin"));
    QCOMPARE(child<QLineEdit>(&dialog, "campusEdit")->text(), QStringLiteral("Main Campus"));
    // The dialog has not been shown, so isVisible would be false for any label in it. isHidden
    // tells whether the label itself was hidden.
    QVERIFY(child<QLabel>(&dialog, "errorLabel")->isHidden());

    combo->setSelectedItems({QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")});
    // One break opens the closing line about the multi-curriculum mode, checked next; that leaves
    // one to part the lines of the two curricula.
    QCOMPARE(summary->text().count(QStringLiteral("<br/>")), 2);
    QVERIFY(summary->text().endsWith(QStringLiteral(
        "<br/><b>Multi-Curriculum School Mode (2 curricula active):</b> Classes, subjects, exams, "
        "and report cards adapt to each student's curriculum.")));

    // With nothing selected, the summary turns into a request to choose instead of going blank.
    combo->clearSelection();
    QCOMPARE(summary->text(),
        QStringLiteral("<b>No curriculum selected:</b> Please select at least one curriculum "
                       "offered at your school."));
}

void TestSchoolRegistrationDialog::refusals_data()
{
    // Each row spoils one entry of an otherwise valid form, so the expected message can come from
    // that entry alone. The field is given by its object name, which the test uses to find the
    // widget.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank school name") << "schoolNameEdit"
                                       << "   "
                                       << "Please enter your school's official name.";
    // The value is not used in this row: the test clears the selection when the field is the
    // curricula box.
    QTest::newRow("no curriculum") << "curriculaCombo"
                                   << ""
                                   << "Please select at least one curriculum offered at your school.";
    QTest::newRow("email without at sign") << "emailEdit"
                                           << "info.mwangaza.ac.ke"
                                           << "Please enter a valid school email address.";
    QTest::newRow("email without full stop") << "emailEdit"
                                             << "info@mwangaza"
                                             << "Please enter a valid school email address.";
    QTest::newRow("blank principal") << "principalNameEdit"
                                     << "  "
                                     << "Please enter the Principal or Administrator full name.";
    QTest::newRow("cleared user name") << "adminUsernameEdit"
                                       << ""
                                       << "Please enter an administrator username.";
    // Seven characters, one short of the limit; registersWhatWasTyped covers exactly eight. The
    // confirmation still holds "Secret#2024", so the two fields differ as well, and the row also
    // shows that the length is judged before the match.
    QTest::newRow("password of 7") << "passwordEdit"
                                   << "Secret7"
                                   << "Please choose a strong password with at least 8 characters.";
    QTest::newRow("confirmation differs in case")
        << "confirmPasswordEdit"
        << "secret#2024"
        << "Passwords do not match. Please verify both password fields.";
    // Typed in both fields; every colleague knows it.
    QTest::newRow("default staff password as the head's")
        << "passwordEdit"
        << "<default>"
        << "Please choose a password of your own, not the default one.";
}

void TestSchoolRegistrationDialog::refusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    // Nothing is queued, and the count is compared with 0 at the end: a refusal belongs in the
    // form's own label, not in a message box.
    test::PromptScript prompts;
    auto dialog = filledDialog();
    auto *combo = child<MultiSelectComboBox>(dialog.get(), "curriculaCombo");
    QWidget *fieldWidget = dialog->findChild<QWidget *>(field);
    QVERIFY(fieldWidget);
    // The curricula box is dealt with first because it is no QLineEdit, and the cast in the last
    // branch would give null for it.
    if (fieldWidget == combo) {
        combo->clearSelection();
    } else if (value == QLatin1String("<default>")) {
        // Read from the database manager, so the row keeps its meaning when the default changes.
        // It goes into both fields, since a mismatch would bring up the message about the
        // confirmation instead.
        const QString shared = DatabaseManager::instance().defaultTeacherPassword();
        child<QLineEdit>(dialog.get(), "passwordEdit")->setText(shared);
        child<QLineEdit>(dialog.get(), "confirmPasswordEdit")->setText(shared);
    } else {
        qobject_cast<QLineEdit *>(fieldWidget)->setText(value);
    }
    // Short enough that the form scrolls, and scrolled to its far end (or,
    // for the last fields, to its top).
    dialog->resize(740, 420);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *scroll = child<QScrollArea>(dialog.get(), "registrationScroll");
    QScrollBar *bar = scroll->verticalScrollBar();
    // If everything fitted without scrolling, the next step would move nothing and the checks on
    // what is in sight would pass for no reason.
    QVERIFY(bar->maximum() > 0);
    // Moves the view away from the field: a field in the lower half of the form gets the top, one
    // in the upper half gets the bottom. The field can then be in sight after the click only if
    // the dialog scrolled to it.
    bar->setValue(fieldWidget->mapTo(scroll->widget(), QPoint()).y() > scroll->widget()->height() / 2
            ? 0
            : bar->maximum());

    QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
    auto *error = child<QLabel>(dialog.get(), "errorLabel");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), message);
    // Where the user looks: right under the field, and both in sight.
    const QRect fieldRect(fieldWidget->mapTo(scroll->viewport(), QPoint()), fieldWidget->size());
    // Both rectangles are in the coordinates of the viewport, so they can be compared with each
    // other and with the visible area.
    const QRect errorRect(error->mapTo(scroll->viewport(), QPoint()), error->size());
    QVERIFY2(scroll->viewport()->rect().contains(fieldRect), qPrintable(message));
    QVERIFY(scroll->viewport()->rect().contains(errorRect));
    QVERIFY(errorRect.top() >= fieldRect.bottom());
    // QRect::bottom is the last row inside the field. A field at 100 with a height of 30 ends at
    // 129, so the two checks together let the label start anywhere from 129 to 148.
    QVERIFY(errorRect.top() - fieldRect.bottom() < 20);
    QCOMPARE(errorRect.left(), fieldRect.left());
    // The refused field has the focus (the combo box passes it to its line).
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus == fieldWidget || (fieldWidget == combo && focus == combo->lineEdit()));
    QVERIFY(dialog->isVisible());
    // The dialog's own checks come before the store, so a refused form leaves no request behind.
    QVERIFY(m_store->registered.isEmpty());
    QCOMPARE(prompts.count(), 0);
}

void TestSchoolRegistrationDialog::registersWhatWasTyped()
{
    test::PromptScript prompts;
    // Queued ahead because the success message comes up while the click is still being handled,
    // and the result is read straight after it.
    prompts.press(QMessageBox::Ok);
    auto dialog = filledDialog();
    // Blanks only, in place of the "Main Campus" the form opened with: the request must carry an
    // empty campus, not fall back to the opening text.
    child<QLineEdit>(dialog.get(), "campusEdit")->setText(QStringLiteral("  "));
    child<QLineEdit>(dialog.get(), "mottoEdit")->setText(QStringLiteral(" Light and Learning "));
    child<QLineEdit>(dialog.get(), "countyEdit")->setText(QStringLiteral(" Kiambu "));
    child<QLineEdit>(dialog.get(), "townEdit")->setText(QStringLiteral(" Thika "));
    child<QLineEdit>(dialog.get(), "phoneEdit")->setText(QStringLiteral(" 0712 345678 "));
    child<QLineEdit>(dialog.get(), "adminUsernameEdit")->setText(QStringLiteral(" head "));
    // Exactly 8 characters, blanks included: accepted and kept as typed.
    child<QLineEdit>(dialog.get(), "passwordEdit")->setText(QStringLiteral(" pass wd"));
    child<QLineEdit>(dialog.get(), "confirmPasswordEdit")->setText(QStringLiteral(" pass wd"));
    // Given with generic first, the reverse of the list, so that the order checked below can only
    // come from the list.
    child<MultiSelectComboBox>(dialog.get(), "curriculaCombo")
        ->setSelectedItems({QStringLiteral("generic"), QStringLiteral("kenyan_cbc")});

    QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(m_store->registered.size(), 1);
    const SchoolRegistrationRequest r = m_store->registered.first();
    QCOMPARE(r.schoolName, QStringLiteral("Mwangaza Junior School"));
    QCOMPARE(r.campus, QString());
    // In list order, not in the order they were asked for.
    QCOMPARE(r.curriculumIds, (QStringList{QStringLiteral("kenyan_cbc"), QStringLiteral("generic")}));
    QCOMPARE(r.principalName, QStringLiteral("Grace Wanjiku"));
    QCOMPARE(r.adminUsername, QStringLiteral("head"));
    // The one typed text that is not trimmed. Cutting the leading blank would also leave seven
    // characters, and the user could no longer sign in with what was typed.
    QCOMPARE(r.adminPassword, QStringLiteral(" pass wd"));
    QCOMPARE(r.phone, QStringLiteral("0712 345678"));
    QCOMPARE(r.email, QString());
    QCOMPARE(r.motto, QStringLiteral("Light and Learning"));
    // The text of the town field arrives as the address, trimmed; the county travels separately.
    QCOMPARE(r.address, QStringLiteral("Thika"));
    QCOMPARE(r.county, QStringLiteral("Kiambu"));
    QCOMPARE(r.schoolType, QStringLiteral("Day School (Primary & JSS)"));
    QVERIFY(r.clearExistingRecords);
    // FakeStore writes nothing, so neither the active curricula nor the setting below can be its
    // work: the dialog's side has to see to them once the store has accepted.
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), r.curriculumIds);
    // The ids are kept as one text, joined by a comma without blanks, in list order.
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("curriculum_ids")),
        QStringLiteral("kenyan_cbc,generic"));
    // The caller reads these after the dialog has closed. They match the request, so the user name
    // is trimmed here too and the password is not.
    QCOMPARE(dialog->schoolName(), QStringLiteral("Mwangaza Junior School"));
    QCOMPARE(dialog->adminUsername(), QStringLiteral("head"));
    QCOMPARE(dialog->adminPassword(), QStringLiteral(" pass wd"));
    QVERIFY(child<QPushButton>(dialog.get(), "registerButton")->isEnabled());
}

void TestSchoolRegistrationDialog::successMessageNamesEmailOnlyWhenGiven()
{
    {
        // Each block has a script and a dialog of its own, both gone before the next block starts.
        // The store is shared by the two, which is why the second block looks at the last request.
        test::PromptScript prompts;
        prompts.press(QMessageBox::Ok);
        auto dialog = filledDialog();
        QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
        QCOMPARE(prompts.count(), 1);
        QCOMPARE(prompts.last().kind, PromptKind::Information);
        QCOMPARE(prompts.last().title, QStringLiteral("School Registered"));
        QCOMPARE(prompts.last().parent, dialog.get());
        // Written out in full, first sign-in note included, while the second block takes that note
        // from firstSignInPasswordNote. Together the two pin the function to this text. No email
        // was typed, so there must be no line for it.
        QCOMPARE(prompts.last().text,
            QStringLiteral(
                "Your school 'Mwangaza Junior School' has been registered.\n\n"
                "• Curricula: %1\n• Administrator: admin\n\nNext, set the school's identity, "
                "curricula, language, currency and calendar with the School Setup Wizard (Settings "
                "\u203a Launch School Setup Wizard...). Classes, subjects, fees and staff are added "
                "afterwards on their own pages.\n\nStaff accounts made by the staff registry or the "
                "timetable sign in with the school's first sign-in password until their owners choose "
                "their own at the first sign-in. The built-in one stands until you change it: see and "
                "set it under Settings \u203a Staff First Sign-in Password, and tell new staff this "
                "password in person.")
                .arg(curriculumName("kenyan_cbc")));
        // Said where it is, never the password itself in the clear.
        QVERIFY(!prompts.last().text.contains(DatabaseManager::instance().defaultTeacherPassword()));
    }
    {
        test::PromptScript prompts;
        prompts.press(QMessageBox::Ok);
        auto dialog = filledDialog();
        child<QLineEdit>(dialog.get(), "emailEdit")->setText(QStringLiteral(" info@mwangaza.ac.ke "));
        child<MultiSelectComboBox>(dialog.get(), "curriculaCombo")
            ->setSelectedItems({QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")});
        QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
        // The email gets a line of its own after the administrator, and the curricula are joined
        // by a comma and a blank.
        QCOMPARE(prompts.last().text,
            QStringLiteral(
                "Your school 'Mwangaza Junior School' has been registered.\n\n"
                "• Curricula: %1, %2\n"
                "• Administrator: admin\n• Official Email: info@mwangaza.ac.ke\n\nNext, set the "
                "school's identity, curricula, language, currency and calendar with the School Setup "
                "Wizard (Settings \u203a Launch School Setup Wizard...). Classes, subjects, fees and "
                "staff are added afterwards on their own pages.\n\n%3")
                .arg(curriculumName("kenyan_cbc"), curriculumName("british_cambridge"),
                    firstSignInPasswordNote()));
        QCOMPARE(m_store->registered.last().email, QStringLiteral("info@mwangaza.ac.ke"));
    }
}

void TestSchoolRegistrationDialog::failedStoreKeepsTheDialogOpen()
{
    test::PromptScript prompts;
    // The refusal text stays empty, so the dialog has only its general message to show.
    m_store->storeSucceeds = false;
    auto dialog = filledDialog();
    // Differs from kenyan_cbc, which is active from the start. Had the dialog activated its choice
    // before asking the store, the check on the active curricula below would notice.
    child<MultiSelectComboBox>(dialog.get(), "curriculaCombo")->setSelectedItems({QStringLiteral("generic")});
    dialog->show();
    QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
    auto *error = child<QLabel>(dialog.get(), "errorLabel");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(),
        QStringLiteral("Unable to save school registration. Please check your details and try again."));
    QVERIFY(dialog->isVisible());
    // A QDialog that has not been closed reports 0, the same value as Rejected. This line shows
    // only that it was not accepted; the visibility check above shows that it is still open.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // Nothing was activated either.
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), QStringList{QStringLiteral("kenyan_cbc")});
    QCOMPARE(prompts.count(), 0);
    // The typed password is still there, and the button works again, so the user can retry without
    // filling in the form anew.
    QCOMPARE(child<QLineEdit>(dialog.get(), "passwordEdit")->text(), QStringLiteral("Secret#2024"));
    QVERIFY(child<QPushButton>(dialog.get(), "registerButton")->isEnabled());
}

void TestSchoolRegistrationDialog::refusalOfAHeldUsernameStandsBesideTheField_data()
{
    // The refusal is what the store answers; beside tells whether the message has to stand under
    // the user name field.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("beside");
    QTest::newRow("the user name held by another account")
        << "The user name admin belongs to another account; choose your own or a new one." << true;
    // A driver's text that merely holds the name is no refusal of it.
    QTest::newRow("a full disk, the name in its text")
        << "database or disk is full: INSERT INTO users (username) VALUES ('admin')" << false;
}

// The store's refusal of a user name held by another account stood two
// sections below the username field, in the generic words; any other
// refusal stands where every refusal does, not under the username.
void TestSchoolRegistrationDialog::refusalOfAHeldUsernameStandsBesideTheField()
{
    QFETCH(QString, refusal);
    QFETCH(bool, beside);
    test::PromptScript prompts;
    // The form itself is valid, so it gets past the dialog's own checks and the refusal can come
    // only from the store.
    m_store->storeSucceeds = false;
    m_store->refusalToGive = refusal;
    auto dialog = filledDialog();
    dialog->show();
    QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
    auto *error = child<QLabel>(dialog.get(), "errorLabel");
    QVERIFY(error->isVisible());
    // The store's words are shown unchanged in both rows; only the place differs.
    QCOMPARE(error->text(), m_store->refusalToGive);
    auto *field = child<QLineEdit>(dialog.get(), "adminUsernameEdit");
    QCOMPARE(prompts.count(), 0);
    QVERIFY(dialog->isVisible());
    if (!beside) {
        // A different parent is enough to show that the label does not stand in the user name's
        // section.
        QVERIFY(error->parentWidget() != field->parentWidget());
        return;
    }
    // Right under the field, in the same section.
    QCOMPARE(error->parentWidget(), field->parentWidget());
    // The field's height maps to the first row below it, so a label that touches the field has a
    // gap of 0. A field at 300 with a height of 30 and a label at 336 give 336 - 330 = 6.
    const int gap = error->mapToGlobal(QPoint(0, 0)).y() - field->mapToGlobal(QPoint(0, field->height())).y();
    QVERIFY2(gap >= 0 && gap < 40, qPrintable(QString::number(gap)));
    // The test does not wait for the window to become active, and an inactive window need not hold
    // the focus; the focus is demanded only when the window is active.
    QVERIFY(field->hasFocus() || QApplication::focusWidget() == field || !dialog->isActiveWindow());
}

// The filled form makes the dialog ask first, and the queued Yes lets it close. Rejected is also
// the value before closing, so the visibility check is the one that shows it went away.
void TestSchoolRegistrationDialog::cancelStoresNothing()
{
    test::PromptScript prompts;
    prompts.press(QMessageBox::Yes); // discard what was typed
    auto dialog = filledDialog();
    dialog->show();
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cancelButton"), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());
    QVERIFY(m_store->registered.isEmpty());
}

void TestSchoolRegistrationDialog::escapeAsksBeforeDiscardingAFilledForm_data()
{
    QTest::addColumn<bool>("filled");
    // The answer is a button value kept as an int; no standard button is negative, so -1 is free
    // to mean that nothing is asked.
    QTest::addColumn<int>("answer"); // -1: no question expected
    QTest::addColumn<bool>("closed");
    // The user name and campus the form opens with do not count as typed: with only those in place
    // it closes without a question.
    QTest::newRow("untouched form closes") << false << -1 << true;
    QTest::newRow("filled form, keep it") << true << int(QMessageBox::No) << false;
    QTest::newRow("filled form, discard it") << true << int(QMessageBox::Yes) << true;
}

void TestSchoolRegistrationDialog::escapeAsksBeforeDiscardingAFilledForm()
{
    QFETCH(bool, filled);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    test::PromptScript prompts;
    if (answer >= 0)
        prompts.press(QMessageBox::StandardButton(answer));
    auto dialog = filled ? filledDialog() : std::make_unique<SchoolRegistrationDialog>();
    dialog->show();
    // Escape is sent to whatever holds the focus, and there is no focus widget until the window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(!dialog->isVisible(), closed);
    QCOMPARE(prompts.count(), answer >= 0 ? 1 : 0);
    if (answer >= 0) {
        QCOMPARE(prompts.last().kind, PromptKind::Question);
        // No is the default, so an Enter pressed by habit keeps what was typed.
        QCOMPARE(prompts.last().defaultButton, QMessageBox::No);
    }
    // The kept text still has its outer blanks: asking the question must not tidy or reload the
    // fields.
    if (!closed)
        QCOMPARE(child<QLineEdit>(dialog.get(), "schoolNameEdit")->text(),
            QStringLiteral("  Mwangaza Junior School "));
}

void TestSchoolRegistrationDialog::defaultStoreRegistersThroughTheDatabase()
{
    // Takes away the FakeStore that init put in place, so the registration goes through the
    // default store and really writes.
    SchoolRegistrationStore::setCurrent(nullptr);
    test::PromptScript prompts;
    prompts.press(QMessageBox::Ok);
    auto dialog = filledDialog();
    // The form opens on "Day School (Primary & JSS)". Choosing another entry makes sure the stored
    // type is the chosen one and not just the first.
    child<QComboBox>(dialog.get(), "schoolTypeCombo")->setCurrentIndex(1);
    QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(prompts.count(), 1);
    DatabaseManager &db = DatabaseManager::instance();
    QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Mwangaza Junior School"));
    QCOMPARE(db.setting(QStringLiteral("school_type")), QStringLiteral("Boarding School"));
    // The first sign-in after the registration offers the new account.
    QCOMPARE(db.setting(QStringLiteral("last_username")), QStringLiteral("admin"));
    // The registration also leaves the new account as the current user, with the principal's name
    // trimmed.
    QCOMPARE(db.currentUser().role, QStringLiteral("Principal"));
    QCOMPARE(db.currentUser().fullName, QStringLiteral("Grace Wanjiku"));
}

void TestSchoolRegistrationDialog::profileUpdateWritesOnlyWhatTheUserChanged_data()
{
    QTest::addColumn<QString>("typedMotto"); // empty: the motto left alone
    // Empty when the first save must succeed. Otherwise the first save must be refused with this
    // text, and the test then presses the button again.
    QTest::addColumn<QString>("refusal");
    // Another desk stores a motto and a phone while the form is open; this
    // desk changes only the name: the other desk's values stay.
    QTest::newRow("name changed only") << QString() << QString();
    // Both changed the motto: refused, naming it; the second Save writes.
    QTest::newRow("motto changed on both sides")
        << "Excellence Always"
        << "The motto of the school profile changed to \u201cService Before Self\u201d while this form was "
           "open; you entered \u201cExcellence Always\u201d.";
}

// "Update Profile" wrote the whole profile back: another desk's motto and
// phone went back to what the form showed, and a school type off the list
// became its first entry.
void TestSchoolRegistrationDialog::profileUpdateWritesOnlyWhatTheUserChanged()
{
    QFETCH(QString, typedMotto);
    QFETCH(QString, refusal);
    // The real store is needed here: a registration first creates the profile that the second
    // dialog updates.
    SchoolRegistrationStore::setCurrent(nullptr);
    test::PromptScript prompts;
    prompts.press(QMessageBox::Ok);
    {
        auto registration = filledDialog();
        QTest::mouseClick(child<QPushButton>(registration.get(), "registerButton"), Qt::LeftButton);
        QCOMPARE(registration->result(), int(QDialog::Accepted));
    }
    DatabaseManager &db = DatabaseManager::instance();
    // Written straight to the settings, as a type that the form's list does not offer. The form
    // has to show it all the same and keep it on saving.
    db.setSetting(QStringLiteral("school_type"), QStringLiteral("Special Needs Boarding"));
    db.setSetting(QStringLiteral("school_motto"), QStringLiteral("Strive"));

    // The form takes in the profile here, with "Strive" as the motto. The settings written after
    // this line play the part of another desk, and the dialog has to tell them from its user's own
    // changes.
    SchoolRegistrationDialog dialog(SchoolRegistrationDialog::Mode::UpdateProfile);
    QCOMPARE(child<QComboBox>(&dialog, "schoolTypeCombo")->currentText(),
        QStringLiteral("Special Needs Boarding"));
    db.setSetting(QStringLiteral("school_motto"), QStringLiteral("Service Before Self"));
    db.setSetting(QStringLiteral("school_phone"), QStringLiteral("0712 345678"));
    // The form showed the curricula this program ran; another desk adds one.
    db.setSetting(QStringLiteral("curriculum_ids"), QStringLiteral("kenyan_cbc,british_cambridge"));
    child<QLineEdit>(&dialog, "schoolNameEdit")->setText(QStringLiteral("Mwangaza Academy"));
    if (!typedMotto.isEmpty())
        child<QLineEdit>(&dialog, "mottoEdit")->setText(typedMotto);
    // The first Ok went to the registration's message. In the refused case this one waits until
    // the second save succeeds.
    prompts.press(QMessageBox::Ok);
    QTest::mouseClick(child<QPushButton>(&dialog, "registerButton"), Qt::LeftButton);
    if (!refusal.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        const QString said = child<QLabel>(&dialog, "errorLabel")->text();
        // Only the start is compared, because the label may go on after the part that names the
        // motto and both values.
        QVERIFY2(said.startsWith(refusal), qPrintable(said));
        // The new name had no conflict, yet it is not stored either: one refused field holds back
        // the whole update.
        QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Mwangaza Junior School"));
        QCOMPARE(child<QLineEdit>(&dialog, "mottoEdit")->text(), typedMotto);
        // Pressed again with nothing retyped. The user has now been told of the other motto, so
        // this save counts as a decision and writes "Excellence Always".
        QTest::mouseClick(child<QPushButton>(&dialog, "registerButton"), Qt::LeftButton);
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Mwangaza Academy"));
    QCOMPARE(db.setting(QStringLiteral("school_motto")),
        typedMotto.isEmpty() ? QStringLiteral("Service Before Self") : typedMotto);
    QCOMPARE(db.setting(QStringLiteral("school_phone")), QStringLiteral("0712 345678"));
    QCOMPARE(db.setting(QStringLiteral("school_type")), QStringLiteral("Special Needs Boarding"));
    // The user left the curricula alone, so the form's shorter list must not replace the one
    // stored meanwhile. The check below wants the running program to take up the added curriculum
    // too.
    QCOMPARE(db.setting(QStringLiteral("curriculum_ids")), QStringLiteral("kenyan_cbc,british_cambridge"));
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(),
        QStringList({QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")}));
}

// A profile update whose last write (the school type, after the curricula
// were written and announced) is refused stores nothing, and the school
// runs the curricula its settings hold, not the ones the form chose.
void TestSchoolRegistrationDialog::aProfileUpdateRefusedAtItsLastStepLeavesTheCurriculaAsStored()
{
    SchoolRegistrationStore::setCurrent(nullptr);
    test::PromptScript prompts;
    prompts.press(QMessageBox::Ok);
    {
        auto registration = filledDialog();
        QTest::mouseClick(child<QPushButton>(registration.get(), "registerButton"), Qt::LeftButton);
        QCOMPARE(registration->result(), int(QDialog::Accepted));
    }
    DatabaseManager &db = DatabaseManager::instance();
    const QString storedIds = db.setting(QStringLiteral("curriculum_ids"));
    const QStringList running = CurriculumCatalog::instance().activeCurriculumIds();
    // Makes sure that the selection made below really differs from what runs; otherwise the final
    // comparison would prove nothing.
    QCOMPARE(running, QStringList{QStringLiteral("kenyan_cbc")});

    SchoolRegistrationDialog dialog(SchoolRegistrationDialog::Mode::UpdateProfile);
    child<MultiSelectComboBox>(&dialog, "curriculaCombo")
        ->setSelectedItems({QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")});
    // Makes SQLite abort an insert of the school_type row and lets the other settings through. It
    // is created only after the registration, which has to store its own type. The text in RAISE
    // comes back in the error label, which shows that this write was the one refused.
    QVERIFY(test::execSql(
        QStringLiteral("CREATE TRIGGER refuse_school_type BEFORE INSERT ON school_settings "
                       "WHEN NEW.key = 'school_type' BEGIN SELECT RAISE(ABORT, 'type refused'); "
                       "END")));
    int announced = 0;
    // Connected after the registration, so only the announcements of the update are counted.
    const QMetaObject::Connection told = connect(LocalizationManager::instance(),
        &LocalizationManager::curriculumChanged, this, [&announced] { ++announced; });
    QTest::mouseClick(child<QPushButton>(&dialog, "registerButton"), Qt::LeftButton);
    // The lambda holds a reference to a local variable, while its context object outlives this
    // function. No check stands between the connect and this line, since a failed one would return
    // with the connection still in place.
    disconnect(told);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY2(child<QLabel>(&dialog, "errorLabel")->text().contains(QLatin1String("type refused")),
        qPrintable(child<QLabel>(&dialog, "errorLabel")->text()));
    QCOMPARE(db.setting(QStringLiteral("curriculum_ids")), storedIds);
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), running);
    // Listeners heard of the chosen curricula and then of those that run.
    QVERIFY(announced >= 2);
}

void TestSchoolRegistrationDialog::firstKeystrokesGoToTheSchoolName()
{
    SchoolRegistrationDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Typed into whatever has the focus, not into the field by name, so the test fails if the
    // dialog opens with the focus elsewhere.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Mwangaza"));
    QCOMPARE(child<QLineEdit>(&dialog, "schoolNameEdit")->text(), QStringLiteral("Mwangaza"));
}

void TestSchoolRegistrationDialog::formFitsItsWindow_data()
{
    QTest::addColumn<QSize>("size");
    // The size it takes on a laptop's and a 1024 x 600 screen, and its smallest size.
    QTest::newRow("1366 x 768 screen")
        << AppTheme::fittedSize(QRect(0, 0, 1366, 768), 740, 660, 440, 380).size;
    QTest::newRow("1024 x 600 screen")
        << AppTheme::fittedSize(QRect(0, 0, 1024, 600), 740, 660, 440, 380).size;
    QTest::newRow("minimum size") << QSize(440, 380);
}

void TestSchoolRegistrationDialog::formFitsItsWindow()
{
    QFETCH(QSize, size);
    SchoolRegistrationDialog dialog;
    dialog.resize(size);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A layout that needs more room would have enlarged the dialog, and the remaining checks would
    // then be about another size.
    QCOMPARE(dialog.size(), size);
    auto *scroll = child<QScrollArea>(&dialog, "registrationScroll");
    const QRect viewport = scroll->viewport()->rect();
    QVERIFY(scroll->widget()->width() <= viewport.width());
    // Every field, the curricula box's arrow included, lies inside the view.
    const QList<QWidget *> fields = scroll->widget()->findChildren<QWidget *>();
    for (QWidget *field : fields) {
        if (!qobject_cast<QLineEdit *>(field) && !qobject_cast<QComboBox *>(field))
            continue;
        // Only the right edge matters: the form may scroll up and down, but nothing may be cut off
        // at the side.
        const QRect r(field->mapTo(scroll->viewport(), QPoint()), field->size());
        QVERIFY2(r.right() <= viewport.right(), qPrintable(field->objectName()));
    }
    // Tabbing through the form never slides it sideways.
    child<QComboBox>(&dialog, "schoolTypeCombo")->setFocus();
    QCOMPARE(scroll->horizontalScrollBar()->value(), 0);
    // Both footer buttons are whole.
    for (const char *name : {"registerButton", "cancelButton"}) {
        auto *button = child<QPushButton>(&dialog, name);
        const QRect r(button->mapTo(&dialog, QPoint()), button->size());
        QVERIFY2(dialog.rect().contains(r), name);
        // A button can lie inside the dialog and still be squeezed until its text is cut; the size
        // hint rules that out.
        QVERIFY(button->width() >= button->minimumSizeHint().width());
    }
    // On a screen's size the credit beside them is whole ("www.zelkor…" was
    // all it showed at 1366 x 768).
    auto *credit = child<QLabel>(&dialog, "creditLabel");
    // At the smallest size the credit may give way to the buttons.
    if (size != QSize(440, 380))
        QVERIFY2(credit->width() >= credit->sizeHint().width(), qPrintable(QString::number(credit->width())));
    // Two curricula read whole in the closed box, by their short names where
    // the whole names do not fit; the tip names them in full.
    auto *curricula = child<MultiSelectComboBox>(&dialog, "curriculaCombo");
    curricula->setSelectedItems({QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")});
    const QString line = curricula->lineEdit()->text();
    // U+2026 is the ellipsis that shortened text ends in, so its absence means the line was not
    // cut.
    QVERIFY2(!line.contains(QChar(0x2026)), qPrintable(line));
    QVERIFY2(line.contains(QLatin1String("IGCSE")) || line == QLatin1String("2 selected"), qPrintable(line));
    // A line edit cuts off long text without an ellipsis, so the width is measured as well.
    QVERIFY(curricula->lineEdit()->fontMetrics().horizontalAdvance(line) <= curricula->lineEdit()->width());
    QVERIFY(curricula->toolTip().contains(QLatin1String("Competency-Based")));
}

void TestSchoolRegistrationDialog::requiredLabelsHaveOneStar()
{
    SchoolRegistrationDialog dialog;
    int required = 0;
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>(QStringLiteral("formFieldLabel"));
    for (const QLabel *label : labels) {
        QVERIFY2(label->text().count(QLatin1Char('*')) <= 1, qPrintable(label->text()));
        // With at most one star on each label, the sum is the number of marked labels. Marking or
        // unmarking a field changes the 6 expected below.
        required += label->text().count(QLatin1Char('*'));
    }
    QCOMPARE(required, 6);
}

void TestSchoolRegistrationDialog::readableInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Fields take their text colour from the same theme as their background, and
// labels stand out from the card they sit on; no band of another colour
// shows behind a label or the curricula's summary.
void TestSchoolRegistrationDialog::readableInBothThemes()
{
    QFETCH(bool, dark);
    // Applied before the dialog is built, so it is created in the theme under test; cleanup goes
    // back to the light one.
    test::applyTheme(dark);
    SchoolRegistrationDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QWidget *> widgets = dialog.findChildren<QWidget *>();
    int fields = 0;
    for (QWidget *widget : widgets) {
        const QPalette p = widget->palette();
        // The line edit inside a combo box is left out here, because the box is counted and
        // measured in the next branch.
        if (qobject_cast<QLineEdit *>(widget) && !qobject_cast<QComboBox *>(widget->parentWidget())) {
            ++fields;
            QVERIFY2(test::contrastRatio(p.color(QPalette::Text), p.color(QPalette::Base)) >= 4.5,
                qPrintable(widget->objectName()));
            QVERIFY2(test::contrastRatio(p.color(QPalette::PlaceholderText), p.color(QPalette::Base)) >= 3,
                qPrintable(widget->objectName()));
        } else if (qobject_cast<QComboBox *>(widget)) {
            ++fields;
            QVERIFY2(test::contrastRatio(p.color(QPalette::Text), test::surfaceBehind(widget)) >= 4.5,
                qPrintable(widget->objectName()));
        } else if (widget->objectName() == QLatin1String("formFieldLabel")
            || widget->objectName() == QLatin1String("formSectionTitle")) {
            // The label's own background must be fully transparent. That is also why its text is
            // compared with the surface behind it and not with a colour from its palette.
            QCOMPARE(p.color(widget->backgroundRole()).alpha(), 0);
            QVERIFY2(test::contrastRatio(p.color(QPalette::WindowText), test::surfaceBehind(widget)) >= 4.5,
                qPrintable(qobject_cast<QLabel *>(widget)->text()));
        }
    }
    // Eleven line edits and two combo boxes. The count keeps the loop from passing on fewer fields
    // than the form has, and it has to change when a field is added or removed.
    QCOMPARE(fields, 13);
    // The curricula's summary box is of the form's kind: the light theme's
    // pale blue box was a band across the dark form.
    auto *summary = dialog.findChild<QLabel *>(QStringLiteral("curriculaSummaryLabel"));
    // A fraction from 0 to 1, turned into a percentage only for the failure text: 0.42 would read
    // "42% drawn unlike the form".
    const double share = test::shareDrawnUnlike(summary, dark);
    QVERIFY2(
        share < 0.3, qPrintable(QStringLiteral("%1% drawn unlike the form").arg(share * 100, 0, 'f', 0)));
}

// Supplies main with the application object that widgets need. The moc include has to follow
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestSchoolRegistrationDialog)
#include "tst_schoolregistrationdialog.moc"
