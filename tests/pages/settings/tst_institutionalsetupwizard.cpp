/*
 * Drives the setup wizard through its own widgets, found by object name, and checks what it shows,
 * stores, announces and refuses. Most tests follow one path: put settings in the database,
 * construct the wizard, fill fields, go to the review step, script an answer to the coming message
 * box, click Finish, then compare. The order matters: settings must be stored before the wizard is
 * constructed, and the answer scripted before the click that opens the box. Results are read from
 * the message box, from the shared localization and curriculum services, and from the database
 * file over a second connection. A fresh database and reset services for every test keep the tests
 * independent.
 */
#include "app/MainWindow.h"
#include "app/pages/settings/InstitutionalSetupWizard.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/MultiSelectComboBox.h"
#include "support/Contrast.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

using SettingsMap = QMap<QString, QString>;

// Opens both the plain success box and the warning shown when provisioning fails after the setup
// was stored. A finish that changes nothing shows another text, so a test that looks for this
// heading also shows that something was applied.
const QString appliedHeading = QStringLiteral("Orvanta has applied your institution's setup:\n");

// A connection of its own on the school's file: what it reads is what was
// committed, not what the program's connection holds in an open transaction.
class SecondConnection
{
public:
    // Registers the connection under its fixed name and opens the file. The result of the open is
    // not kept: a file that cannot be opened shows later as an empty map from settings() or as -1
    // from count().
    explicit SecondConnection(const QString &path)
    {
        // This handle must be gone before the destructor calls removeDatabase(), so it is a local
        // and not a member; the methods fetch the connection again by name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
    }
    // The temporary handle that closes the connection ends with its statement, so none is left
    // when removeDatabase() runs; Qt warns about a connection still in use otherwise. The false
    // argument keeps the lookup from opening the file again just to close it.
    ~SecondConnection()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

    // Reads the table anew on each call, so one object can give the state before and after a
    // finish. A key that is absent from the table is absent from the map, which lets a test tell
    // "never stored" from "stored empty".
    SettingsMap settings() const
    {
        SettingsMap values;
        QSqlQuery q(QSqlDatabase::database(name, false));
        q.exec(QStringLiteral("SELECT key, value FROM school_settings"));
        while (q.next())
            values.insert(q.value(0).toString(), q.value(1).toString());
        return values;
    }

    // The table name is joined into the statement because SQL placeholders stand for values, not
    // for identifiers; callers pass literals. A failure gives -1, so a test that expects 0 rows
    // does not pass on a missing table.
    int count(const QString &table) const
    {
        QSqlQuery q(QSqlDatabase::database(name, false));
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

private:
    // One name for every object, so only one may exist at a time: adding a connection under a name
    // in use replaces the first. A test that needs several, one after another, lets each go out of
    // scope first.
    const QString name = QStringLiteral("wizard_second_connection");
};

// Finds the row by the curriculum's id, not its caption. An id that is not in the list gives -1.
int rowOfCurriculum(const MultiSelectComboBox *selector, const QString &id)
{
    return selector->findData(id);
}

// Leaves exactly the given curricula ticked. The ids are ticked in the order given, so tests can
// tick against the catalogue's order and check that it makes no difference; an empty list leaves
// nothing ticked. The wizard passes through "nothing ticked" on the way, and its handlers see that
// state too.
void tickOnly(MultiSelectComboBox *selector, const QStringList &ids)
{
    selector->clearSelection();
    for (const QString &id : ids)
        selector->setItemChecked(rowOfCurriculum(selector, id), true);
}

// Picks the entry by its data, so the choice does not depend on the caption's wording. A failed
// check in here records the failure and leaves only this helper; the calling test goes on to its
// next line.
void chooseData(QComboBox *combo, const QString &data)
{
    const int index = combo->findData(data);
    QVERIFY2(index >= 0, qPrintable(data));
    combo->setCurrentIndex(index);
}

// A button's text as the user reads it ("&&" shows one "&").
QString shownText(const QPushButton *button)
{
    // A single "&" in a button's text marks the shortcut letter, so a literal one is stored
    // doubled: "Apply && Launch" comes back as "Apply & Launch". The button itself is not changed,
    // since text() returns a copy.
    return button->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The identity step goes on only with a school name: a test that types
// none gets one.
void goToReview(InstitutionalSetupWizard &wizard)
{
    // A name of blanks counts as none, as it does in the wizard itself, and is replaced. A name
    // the test has typed is left alone.
    auto *name = wizard.findChild<QLineEdit *>(QStringLiteral("schoolNameEdit"));
    if (name->text().trimmed().isEmpty())
        name->setText(QStringLiteral("Mwangaza Academy"));
    // Three moves lead from step 1 to step 4, so the wizard must stand on its first step when this
    // is called.
    for (int i = 0; i < 3; ++i)
        click(wizard, "nextButton");
}

// A trigger that refuses every write of one settings key, as a full disk or a
// locked row would: the statement fails and the caller sees the driver's text.
void refuseSettingKey(const QString &key)
{
    // A key not yet in the table is inserted and one already there is updated. Refusing both makes
    // the write fail whatever the table holds beforehand.
    for (const char *event : {"INSERT", "UPDATE"}) {
        // For the key "language" this makes refuse_language_INSERT and refuse_language_UPDATE,
        // both failing with "setting language is locked", the text the failure test looks for in
        // the message box. The key goes unquoted into the trigger's name, so it must be a plain
        // identifier. RAISE(ABORT) undoes the one statement and leaves the open transaction to the
        // caller, which has to roll it back.
        execOrFail(
            QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON school_settings WHEN NEW.key = '%1' "
                           "BEGIN SELECT RAISE(ABORT, 'setting %1 is locked'); END")
                .arg(key, QLatin1String(event)));
    }
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// of the test it is named after, so the two names must match. init() and cleanup() run around
// every row, not only around every test, so each row starts on a new database.
class TestInstitutionalSetupWizard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensSizedWithTitleOnStepOne();
    void identityAndYearOpenFromTheSettings_data();
    void identityAndYearOpenFromTheSettings();
    void navigationMovesOneStepWithinTheFour();
    void opensInEnglishWhateverLanguageIsStored();
    void captionsFollowTheChosenLanguage_data();
    void captionsFollowTheChosenLanguage();
    void curriculumCardFollowsTheSelection();
    void currencyFollowsTheFirstCurriculumNotTheTypedSymbol();
    void summaryEscapesEveryValue();

    void finishStoresEveryKey();
    void calendarComparesAgainstWhatWasRead_data();
    void calendarComparesAgainstWhatWasRead();
    void finishStoresCurriculaInCatalogueOrder_data();
    void finishStoresCurriculaInCatalogueOrder();
    void unchangedLanguageIsNotWritten();
    void provisioningOnlyWhenTickedAndOnlyOnce();
    void untickedProvisionBoxStandsOut();
    void emptyAcademicYearIsRefusedBeforeAnyWrite();
    void runAgainKeepsWhatChangedWhileOpen_data();
    void runAgainKeepsWhatChangedWhileOpen();
    void failingWriteLeavesNothingStored_data();
    void failingWriteLeavesNothingStored();
    void provisioningErrorIsShownAndSetupStays();
    void leavingWithoutFinishWritesNothing_data();
    void leavingWithoutFinishWritesNothing();
    void mainWindowRunsTheWizardByDefault();

private:
    // Declared before the prompt script and so destroyed after it, the same order in which
    // cleanup() lets the two go.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
    // The file of the current test's database, kept so that SecondConnection can open it beside
    // the program's own connection.
    QString dbPath;
};

// The localization and curriculum services live as long as the process. They are reset once the
// new database is in place, so that a language or curriculum chosen by the previous test does not
// carry over.
void TestInstitutionalSetupWizard::init()
{
    // The date given here is where the 2027 in the expected academic years comes from.
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2027, 2, 8), QTime(9, 0)));
    dbPath = env->freshDatabase();
    LocalizationManager::instance()->resetForTests();
    CurriculumCatalog::instance().resetForTests();
    prompts = std::make_unique<PromptScript>();
}

// Everything is put back before the comparison, because a failing QCOMPARE returns at once and
// would leave hooks and services as the test left them. The count is read first, since the script
// that holds it is destroyed on the next line. A message box no test expected thus fails the test
// that caused it.
void TestInstitutionalSetupWizard::cleanup()
{
    const int unexpected = prompts->unexpected();
    prompts.reset();
    MainWindow::resetHooks();
    LocalizationManager::instance()->resetForTests();
    CurriculumCatalog::instance().resetForTests();
    env.reset();
    QCOMPARE(unexpected, 0);
}

void TestInstitutionalSetupWizard::opensSizedWithTitleOnStepOne()
{
    InstitutionalSetupWizard wizard;
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Institutional Setup & Curriculum Wizard"));
    QVERIFY(wizard.isModal());
    // The expected size is worked out from the screen the window is on, so the test is not tied to
    // one screen size.
    const AppTheme::FittedSize fitted
        = AppTheme::fittedSize(wizard.screen()->availableGeometry(), 880, 680, 480, 400);
    QCOMPARE(wizard.size(), fitted.size);
    QCOMPARE(wizard.minimumSize(), fitted.minimum);

    QCOMPARE(child<QLabel>(wizard, "stepBadge")->text(), QStringLiteral("Step 1 of 4"));
    QCOMPARE(child<QStackedWidget>(wizard, "wizardPageAreaContent")->currentIndex(), 0);
    QStringList indicators;
    // The indicators are named from 1 to 4, while the page stack counts from 0.
    for (int step = 1; step <= 4; ++step)
        indicators << wizard.findChild<QLabel *>(QStringLiteral("stepIndicator%1").arg(step))->text();
    QCOMPARE(indicators,
        QStringList({"1. School Identity", "2. Curriculum", "3. Language & Currency", "4. Review & Launch"}));
}

// The identity column lists its values in the order in which the test reads the fields; a new
// field has to be added at the same place in both.
void TestInstitutionalSetupWizard::identityAndYearOpenFromTheSettings_data()
{
    QTest::addColumn<SettingsMap>("stored");
    QTest::addColumn<QStringList>("identity"); // name, campus, motto, address, city, phone, email, principal
    QTest::addColumn<QString>("year");

    // Shown when no motto is stored. A motto stored empty is respected and shown empty, as the
    // last row checks.
    const QString motto = QStringLiteral("Excellence, Integrity & Competency");
    // Without a stored year the field offers this calendar year; a year
    // stored empty shows empty (and the finish asks for one).
    QTest::newRow("year stored empty") << SettingsMap{{"academic_year", QString()}}
                                       << QStringList{"", "Main Campus", motto, "", "", "", "", ""} << "";
    QTest::newRow("defaults") << SettingsMap{} << QStringList{"", "Main Campus", motto, "", "", "", "", ""}
                              << "2027";
    // The key "county" is what the city and country field shows, here "Nakuru, Kenya".
    QTest::newRow("stored values") << SettingsMap{{"school_name", "Mwangaza Academy"},
        {"campus_name", "Hill Wing"}, {"school_motto", "Light"}, {"school_address", "P.O. Box 1"},
        {"county", "Nakuru, Kenya"}, {"school_phone", "+254 700 000 001"},
        {"school_email", "office@mwangaza.test"}, {"principal_name", "Jane Achieng"},
        {"academic_year", "2025"}}
                                   << QStringList{"Mwangaza Academy", "Hill Wing", "Light", "P.O. Box 1",
                                          "Nakuru, Kenya", "+254 700 000 001", "office@mwangaza.test",
                                          "Jane Achieng"}
                                   << "2025";
    // Keys that exist with an empty value must not fall back to the defaults: campus and motto
    // come up empty here, where the "defaults" row, without those keys, shows "Main Campus" and
    // the standard motto.
    QTest::newRow("stored empty stays empty") << SettingsMap{{"campus_name", ""}, {"school_motto", ""}}
                                              << QStringList{"", "", "", "", "", "", "", ""} << "2027";
}

void TestInstitutionalSetupWizard::identityAndYearOpenFromTheSettings()
{
    QFETCH(SettingsMap, stored);
    QFETCH(QStringList, identity);
    QFETCH(QString, year);

    DatabaseManager &db = DatabaseManager::instance();
    // A fresh database already holds an academic year, so it is deleted to reach the case of no
    // stored year. This must come before the loop, which stores a year again for the rows that
    // have one.
    execOrFail(QStringLiteral("DELETE FROM school_settings WHERE key = 'academic_year'"));
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QVERIFY(db.setSetting(it.key(), it.value()));
    // The calendar division always opens on three terms.
    QVERIFY(db.setSetting(QStringLiteral("term_structure"), QStringLiteral("4_quarters")));

    // Constructed only now, because the fields are filled from the settings as they stand when the
    // wizard is constructed.
    InstitutionalSetupWizard wizard;
    QStringList shown;
    for (const char *name : {"schoolNameEdit", "campusEdit", "mottoEdit", "addressEdit", "cityCountryEdit",
             "phoneEdit", "emailEdit", "principalEdit"})
        shown << child<QLineEdit>(wizard, name)->text();
    QCOMPARE(shown, identity);
    QCOMPARE(child<QLineEdit>(wizard, "academicYearEdit")->text(), year);
    // Four quarters are stored, yet three terms are shown. What a finish does with that difference
    // is checked by the calendar test.
    QCOMPARE(child<QComboBox>(wizard, "calendarCombo")->currentText(),
        QStringLiteral("3 Terms / Trimesters (Term 1, Term 2, Term 3)"));
}

void TestInstitutionalSetupWizard::navigationMovesOneStepWithinTheFour()
{
    InstitutionalSetupWizard wizard;
    auto *badge = child<QLabel>(wizard, "stepBadge");
    auto *stack = child<QStackedWidget>(wizard, "wizardPageAreaContent");
    auto *prev = child<QPushButton>(wizard, "prevButton");
    auto *next = child<QPushButton>(wizard, "nextButton");
    auto *finish = child<QPushButton>(wizard, "finishButton");

    QVERIFY(!prev->isEnabled());
    // The wizard is not shown in this test, so isVisible() would be false for every button.
    // isHidden() tells whether the wizard itself has hidden the button.
    QVERIFY(finish->isHidden());
    // A click on the disabled button would do nothing, so the slot is called by name to check its
    // own lower bound. invokeMethod() returns false if no such slot exists, so a renamed slot
    // fails the test instead of passing unnoticed.
    QVERIFY(QMetaObject::invokeMethod(&wizard, "onPrevStep"));
    QCOMPARE(stack->currentIndex(), 0);

    // Without a school name the first step says so and stays, with what was typed.
    auto *name = child<QLineEdit>(wizard, "schoolNameEdit");
    name->setText(QStringLiteral("   "));
    child<QLineEdit>(wizard, "mottoEdit")->setText(QStringLiteral("Strive"));
    // Scripted before the click, because the click opens the box and returns only after it has
    // been answered.
    prompts->accept();
    next->click();
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title, QStringLiteral("Validation"));
    QCOMPARE(prompts->last().text, QStringLiteral("Enter the school name."));
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(child<QLineEdit>(wizard, "mottoEdit")->text(), QStringLiteral("Strive"));
    name->setText(QStringLiteral("Mwangaza Academy"));

    // The badge counts from 1 and the stack from 0: at step 2 the badge reads "Step 2 of 4" and
    // the index is 1.
    for (int step = 2; step <= 4; ++step) {
        next->click();
        QCOMPARE(badge->text(), QStringLiteral("Step %1 of 4").arg(step));
        QCOMPARE(stack->currentIndex(), step - 1);
        QVERIFY(prev->isEnabled());
    }
    QVERIFY(next->isHidden());
    QVERIFY(!finish->isHidden());
    // The upper bound, again by calling the slot directly: on the last step the index stays at 3.
    QVERIFY(QMetaObject::invokeMethod(&wizard, "onNextStep"));
    QCOMPARE(stack->currentIndex(), 3);

    prev->click();
    QCOMPARE(badge->text(), QStringLiteral("Step 3 of 4"));
    QVERIFY(!next->isHidden());
    QVERIFY(finish->isHidden());
    // Typed text survives moving between the steps; nothing is written.
    child<QLineEdit>(wizard, "academicYearEdit")->setText(QStringLiteral("2031"));
    // From step 3 back to step 2 and forward again; the year field must still hold 2031.
    prev->click();
    next->click();
    QCOMPARE(child<QLineEdit>(wizard, "academicYearEdit")->text(), QStringLiteral("2031"));
    // The stored year is still the one the fresh database came with, although the field says 2031.
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("academic_year")), QStringLiteral("2027"));

    // A name emptied after the first step is refused at the finish, which
    // goes back to it; nothing is written.
    next->click();
    // The wizard is on step 4 now, so the name is emptied behind the check that the first step
    // makes on the way forward. Only the finish can catch it.
    name->clear();
    prompts->accept();
    finish->click();
    QCOMPARE(prompts->last().text, QStringLiteral("Enter the school name."));
    QCOMPARE(stack->currentIndex(), 0);
    // The mark is written by a successful finish only. A key that was never stored reads as an
    // empty text.
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("setup_completed")), QString());
}

void TestInstitutionalSetupWizard::opensInEnglishWhateverLanguageIsStored()
{
    // Set before the wizard is constructed, so Swahili is the current language at opening. The
    // language box shows it, but the captions stay English until the user changes the box.
    LocalizationManager::instance()->setLanguage(QStringLiteral("sw"));
    InstitutionalSetupWizard wizard;
    QCOMPARE(child<QComboBox>(wizard, "languageCombo")->currentData().toString(), QStringLiteral("sw"));
    QCOMPARE(child<QLabel>(wizard, "wizardTitleLabel")->text(),
        QStringLiteral("Institutional Setup & World Curriculum Wizard"));
    QCOMPARE(child<QPushButton>(wizard, "cancelButton")->text(), QStringLiteral("Cancel"));
}

// The captions are listed in the order in which the test collects them. They are written with a
// single "&", because the button texts pass through shownText() before the comparison.
void TestInstitutionalSetupWizard::captionsFollowTheChosenLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("captions"); // title, subtitle, next, previous, finish, cancel

    // Also the expectation for Arabic, Spanish and German, which can be chosen as languages but
    // leave the wizard's own captions in English.
    const QStringList english{"Institutional Setup & World Curriculum Wizard",
        "Configure your school identity, national/international curriculum, language, and currency.",
        "Next Step \u2192", "\u2190 Previous", "\u2713 Apply & Launch Orvanta", "Cancel"};
    QTest::newRow("sw")
        << "sw"
        << QStringList{"Mchawi wa Mipangilio ya Shule & Mitaala ya Kimataifa",
               "Weka utambulisho wa shule yako, mtaala wa kitaifa/kimataifa, lugha ya mfumo, na "
               "sarafu ya ada.",
               "Mbele \u2192", "\u2190 Nyuma", "\u2713 Kamilisha & Fungua Orvanta", "Ghairi"};
    QTest::newRow("fr") << "fr"
                        << QStringList{"Assistant de Configuration & Syst\u00E8mes \u00C9ducatifs Mondiaux",
                               "Configurez l'identit\u00E9 de l'\u00E9tablissement, le cursus scolaire, la "
                               "langue d'affichage et la devise.",
                               "Suivant \u2192", "\u2190 Pr\u00E9c\u00E9dent",
                               "\u2713 Appliquer & Lancer Orvanta", "Annuler"};
    QTest::newRow("ar") << "ar" << english;
    QTest::newRow("es") << "es" << english;
    QTest::newRow("de") << "de" << english;
}

void TestInstitutionalSetupWizard::captionsFollowTheChosenLanguage()
{
    QFETCH(QString, code);
    QFETCH(QStringList, captions);

    InstitutionalSetupWizard wizard;
    auto *language = child<QComboBox>(wizard, "languageCombo");
    // Through another language first, so that the English rows are set by a
    // change too and not left from the opening.
    chooseData(language, code == QLatin1String("sw") ? QStringLiteral("fr") : QStringLiteral("sw"));
    // For "ar" the box goes from Swahili to Arabic, so the English captions expected there must
    // have been set back by this change. For "sw" the way leads through French instead, since
    // choosing the entry already current would announce no change.
    chooseData(language, code);
    const QStringList shown{child<QLabel>(wizard, "wizardTitleLabel")->text(),
        child<QLabel>(wizard, "wizardSubtitleLabel")->text(),
        shownText(child<QPushButton>(wizard, "nextButton")),
        shownText(child<QPushButton>(wizard, "prevButton")),
        shownText(child<QPushButton>(wizard, "finishButton")),
        shownText(child<QPushButton>(wizard, "cancelButton"))};
    QCOMPARE(shown, captions);
    // The program's own language changes only at the finish.
    QCOMPARE(LocalizationManager::instance()->languageCode(), QStringLiteral("en"));
    // The window title does not follow the language. It also differs from the heading inside the
    // window, which says "World Curriculum".
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Institutional Setup & Curriculum Wizard"));
}

// Checks the card in three states: one curriculum ticked, none, and several that overlap. The card
// must follow each change of the selection at once, without a step in the wizard.
void TestInstitutionalSetupWizard::curriculumCardFollowsTheSelection()
{
    InstitutionalSetupWizard wizard;
    auto *selector = child<MultiSelectComboBox>(wizard, "curriculaSelector");
    auto *schemes = child<QLabel>(wizard, "specSchemesLabel");
    auto *grades = child<QLabel>(wizard, "specGradesLabel");
    auto *subjects = child<QLabel>(wizard, "specSubjectsLabel");
    auto *mode = child<QLabel>(wizard, "specModeLabel");
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();

    QCOMPARE(selector->selectedItems(), QStringList{"kenyan_cbc"});
    QCOMPARE(schemes->text(),
        QStringLiteral("\u2022 Active Curricula & Grading: CBC (8-Point Rubric (EE1 - BE2))"));
    QCOMPARE(mode->text(), catalog.curriculum(QStringLiteral("kenyan_cbc")).description);

    selector->clearSelection();
    QCOMPARE(schemes->text(), QStringLiteral("\u2022 Please select at least one curriculum."));
    // Joined into one text, so a single comparison shows that all three labels are empty.
    QCOMPARE(grades->text() + subjects->text() + mode->text(), QString());

    // Kenyan CBC and the American curriculum share grades 1 to 5; CBC and
    // 8-4-4 share Mathematics. Each is listed once, where its first
    // curriculum puts it.
    tickOnly(selector, {"american_k12", "kenyan_844", "kenyan_cbc"});
    // Ticked as American, 8-4-4, CBC, but given back in catalogue order. The order of the merged
    // lists below rests on this.
    QCOMPARE(selector->selectedItems(), QStringList({"kenyan_cbc", "kenyan_844", "american_k12"}));
    // Cuts off the caption and splits the rest at ", ". This holds as long as no grade name
    // contains a comma followed by a blank.
    const QStringList gradeList
        = grades->text().mid(QStringLiteral("\u2022 Combined Grade / Year Levels: ").size()).split(", ");
    QCOMPARE(gradeList.count(QStringLiteral("Grade 1")), 1);
    // Index 2 is the place CBC gives it, after two earlier levels. Had the American list placed
    // it, it would stand after the 8-4-4 forms.
    QCOMPARE(gradeList.indexOf(QStringLiteral("Grade 1")), 2);
    // Kindergarten comes in with the American curriculum, the last of the three, so it follows the
    // last 8-4-4 form instead of being sorted in with the other early levels.
    QVERIFY(gradeList.indexOf(QStringLiteral("Kindergarten"))
        > gradeList.indexOf(QStringLiteral("Form 4 (KCSE)")));
    const QStringList subjectList
        = subjects->text().mid(QStringLiteral("\u2022 Core Subjects: ").size()).split(", ");
    QCOMPARE(subjectList.count(QStringLiteral("Mathematics")), 1);
    QCOMPARE(subjectList.first(), QStringLiteral("Mathematics"));

    QStringList names;
    // Named in catalogue order, not in the order of ticking, because that is how the wizard joins
    // them.
    for (const char *id : {"kenyan_cbc", "kenyan_844", "american_k12"}) {
        const CurriculumDefinition definition = catalog.curriculum(QString::fromLatin1(id));
        names << definition.flag + QLatin1Char(' ') + definition.name;
    }
    QCOMPARE(
        mode->text(), QStringLiteral("Multi-curriculum school mode enabled for: %1.").arg(names.join(", ")));
}

void TestInstitutionalSetupWizard::currencyFollowsTheFirstCurriculumNotTheTypedSymbol()
{
    InstitutionalSetupWizard wizard;
    auto *selector = child<MultiSelectComboBox>(wizard, "curriculaSelector");
    auto *currency = child<QComboBox>(wizard, "currencyCombo");
    auto *symbol = child<QLineEdit>(wizard, "currencySymbolEdit");
    auto *preview = child<QLabel>(wizard, "moneyPreviewLabel");

    // At opening the stored currency, not that of the ticked curriculum.
    QCOMPARE(currency->currentData().toString(), QStringLiteral("KES"));
    QCOMPARE(symbol->text(), LocalizationManager::instance()->currencySymbol());

    // With two ticked, the first one sets the currency: pounds for the British curriculum, and the
    // symbol field follows.
    tickOnly(selector, {"british_cambridge", "ib_international"});
    QCOMPARE(currency->currentData().toString(), QStringLiteral("GBP"));
    QCOMPARE(symbol->text(), QStringLiteral("\u00A3"));
    QCOMPARE(preview->text(), QStringLiteral("Preview: \u00A3 12,500.00"));

    // From here the chosen currency and the typed symbol disagree on purpose. The preview keeps
    // the dollar sign of the chosen currency, while the typed "KSh" turns up in the review.
    chooseData(currency, QStringLiteral("USD"));
    symbol->setText(QStringLiteral("KSh"));
    QCOMPARE(preview->text(), QStringLiteral("Preview: $ 12,500.00"));
    goToReview(wizard);
    QVERIFY(child<QLabel>(wizard, "summaryLabel")->text().contains(QStringLiteral("(Symbol: KSh)")));
}

// The review is one label that shows rich text, so a typed value holding tags would be drawn as
// markup unless it is escaped. Name, principal and symbol are each given such a value, because
// each is put into the text separately.
void TestInstitutionalSetupWizard::summaryEscapesEveryValue()
{
    InstitutionalSetupWizard wizard;
    child<QLineEdit>(wizard, "schoolNameEdit")->setText(QStringLiteral("<b>Hill</b> & Co"));
    child<QLineEdit>(wizard, "principalEdit")->setText(QStringLiteral("<img src=x>"));
    child<QLineEdit>(wizard, "currencySymbolEdit")->setText(QStringLiteral("<i>"));
    child<MultiSelectComboBox>(wizard, "curriculaSelector")->clearSelection();
    goToReview(wizard);

    const QString html = child<QLabel>(wizard, "summaryLabel")->text();
    QVERIFY(html.contains(QStringLiteral("&lt;b&gt;Hill&lt;/b&gt; &amp; Co")));
    QVERIFY(html.contains(QStringLiteral("&lt;img src=x&gt;")));
    QVERIFY(html.contains(QStringLiteral("(Symbol: &lt;i&gt;)")));
    // Looks for the tag together with the typed name, since the review's own layout may use bold
    // text.
    QVERIFY(!html.contains(QStringLiteral("<b>Hill")));
    QVERIFY(!html.contains(QStringLiteral("<img")));
    // No curriculum ticked: the review names the one the finish applies.
    QVERIFY(html.contains(
        CurriculumCatalog::instance().curriculum(QStringLiteral("kenyan_cbc")).name.toHtmlEscaped()));
}

void TestInstitutionalSetupWizard::calendarComparesAgainstWhatWasRead_data()
{
    QTest::addColumn<QString>("chosen"); // empty: the calendar left as shown
    QTest::addColumn<QString>("stored");
    // The wizard opens on three terms whatever is stored; it once recorded
    // that as what it read, and refused a choice nobody else had made.
    QTest::newRow("two semesters chosen over four quarters") << "2_semesters"
                                                             << "2_semesters";
    // Left as shown, the stored calendar stays.
    QTest::newRow("calendar left alone") << QString() << "4_quarters";
}

// Both rows open over four stored quarters while the wizard shows three terms. What counts as a
// choice is a change from what the box showed at opening: choosing two semesters stores them, and
// leaving the box alone must not store the three terms on view.
void TestInstitutionalSetupWizard::calendarComparesAgainstWhatWasRead()
{
    QFETCH(QString, chosen);
    QFETCH(QString, stored);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("term_structure"), QStringLiteral("4_quarters")));
    InstitutionalSetupWizard wizard;
    child<QLineEdit>(wizard, "schoolNameEdit")->setText(QStringLiteral("Mwangaza Academy"));
    // An empty choice means the box is not touched at all; choosing the entry already shown would
    // not be the same case.
    if (!chosen.isEmpty())
        chooseData(child<QComboBox>(wizard, "calendarCombo"), chosen);
    child<QCheckBox>(wizard, "provisionCheck")->setChecked(false);
    goToReview(wizard);
    prompts->accept();
    wizard.show();
    click(wizard, "finishButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Configuration Applied"));
    QCOMPARE(db.setting(QStringLiteral("term_structure")), stored);
}

// The full path through a finish: every field is changed, then the message box, the stored
// settings, the activity log and the announcements are checked against each other.
void TestInstitutionalSetupWizard::finishStoresEveryKey()
{
    InstitutionalSetupWizard wizard;
    // Most values carry blanks at one end or both, which must not reach the database: "  Mwangaza
    // Academy " is stored as "Mwangaza Academy". The motto is nothing but blanks and is stored
    // empty.
    const QList<QPair<const char *, QString>> typed{{"schoolNameEdit", "  Mwangaza Academy "},
        {"campusEdit", " Hill Wing "}, {"mottoEdit", "   "}, {"addressEdit", " P.O. Box 7-20100 "},
        {"cityCountryEdit", "Nakuru, Kenya "}, {"phoneEdit", " +254 700 000 001"},
        {"emailEdit", " office@mwangaza.test "}, {"principalEdit", " Jane Achieng "},
        {"academicYearEdit", " 2028 "}};
    for (const auto &[name, text] : typed)
        child<QLineEdit>(wizard, name)->setText(text);
    auto *language = child<QComboBox>(wizard, "languageCombo");
    chooseData(language, QStringLiteral("fr"));
    // Chosen before the symbol field is emptied below, because a change of currency can fill that
    // field again.
    chooseData(child<QComboBox>(wizard, "currencyCombo"), QStringLiteral("USD"));
    // Emptied: the currency's own symbol is stored.
    child<QLineEdit>(wizard, "currencySymbolEdit")->clear();
    chooseData(child<QComboBox>(wizard, "calendarCombo"), QStringLiteral("2_semesters"));
    child<QCheckBox>(wizard, "provisionCheck")->setChecked(false);
    goToReview(wizard);

    // The spies start after the fields are filled and the review is reached, so they count only
    // what the finish announces.
    QSignalSpy languageSpy(LocalizationManager::instance(), &LocalizationManager::languageChanged);
    QSignalSpy currencySpy(LocalizationManager::instance(), &LocalizationManager::currencyChanged);
    // This count and the three values below have to be read now: the finish overwrites them, and
    // both the message and the log entry name the old value beside the new one.
    const int auditBefore = scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
    const QString symbolBefore = LocalizationManager::instance()->currencySymbol();
    const QString yearBefore = DatabaseManager::instance().setting(QStringLiteral("academic_year"));
    const QString calendarBefore = DatabaseManager::instance().setting(QStringLiteral("term_structure"));
    prompts->accept();
    wizard.show();
    click(wizard, "finishButton");

    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Information);
    QCOMPARE(prompts->last().title, QStringLiteral("Configuration Applied"));
    // The box names what changed, as a person reads it.
    const QString told = prompts->last().text;
    QVERIFY2(told.startsWith(appliedHeading), qPrintable(told));
    // Only fragments are compared, as the names of the old language and calendar are left open.
    // The profile line lists the fields that changed; the motto, emptied here, is not among them.
    for (const QString &line :
        {QStringLiteral("\u2022 School profile: school name, campus, address, city and "
                        "country, telephone, e-mail, principal"),
            QStringLiteral("\u2022 Display language: English (UK/US) to "),
            QStringLiteral("\u2022 Currency: KES (%1) to USD ($)").arg(symbolBefore),
            QStringLiteral("\u2022 Academic year: %1 to 2028").arg(yearBefore),
            QStringLiteral("to 2 Semesters (Semester 1 / Fall, Semester 2 / Spring)")})
        QVERIFY2(told.contains(line), qPrintable(told));
    QVERIFY2(told.endsWith(QStringLiteral("ready for live operation.")), qPrintable(told));
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QVERIFY(!wizard.isVisible());

    // Opened after the finish, so what it reads shows that the setup was committed and not only
    // held in the program's own transaction.
    SecondConnection second(dbPath);
    const SettingsMap stored = second.settings();
    // The choice of curriculum is stored under five keys: four hold the id, or the list of ids,
    // and "curriculum" holds the name. They have to agree, so all are checked. The emptied symbol
    // field comes out as "$", the symbol of the chosen currency.
    const SettingsMap expected{{"school_name", "Mwangaza Academy"}, {"campus_name", "Hill Wing"},
        {"school_motto", ""}, {"school_address", "P.O. Box 7-20100"}, {"county", "Nakuru, Kenya"},
        {"school_phone", "+254 700 000 001"}, {"school_email", "office@mwangaza.test"},
        {"principal_name", "Jane Achieng"}, {"curriculum_ids", "kenyan_cbc"}, {"curriculum_id", "kenyan_cbc"},
        {"curriculum_type", "kenyan_cbc"},
        {"curriculum", CurriculumCatalog::instance().curriculum(QStringLiteral("kenyan_cbc")).name},
        {"active_curricula", "kenyan_cbc"}, {"language", "fr"}, {"currency_code", "USD"},
        {"currency_symbol", "$"}, {"academic_year", "2028"}, {"term_structure", "2_semesters"},
        {"setup_completed", "1"}};
    // Key and value are compared as a pair, so a failure names the key it is about. The marker
    // used for an absent key keeps it apart from one stored empty, which matters for the motto.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(qMakePair(it.key(), stored.value(it.key(), QStringLiteral("<missing>"))),
            qMakePair(it.key(), it.value()));

    // Nothing provisioned; one entry names what the setup changed, and the
    // changes are announced once.
    QCOMPARE(second.count(QStringLiteral("classes_and_streams")), 0);
    // Exactly one entry more: the whole setup is logged as one change, not key by key.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt(), auditBefore + 1);
    // Ordering by id from the top gives the newest entry, and action and details are joined so
    // that one comparison covers both.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT action || ': ' || details FROM audit_logs ORDER BY id DESC LIMIT 1"))
            .toString(),
        QStringLiteral(
            "SETTINGS_UPDATE: School setup applied: profile (school name, campus, address, city and "
            "country, telephone, e-mail, principal); language en to fr; currency KES (%1) to USD ($); "
            "academic year '%2' to '2028'; calendar '%3' to '2_semesters'")
            .arg(symbolBefore, yearBefore, calendarBefore));
    QCOMPARE(languageSpy.count(), 1);
    QCOMPARE(currencySpy.count(), 1);
    // The running program has the new symbol too, without a restart.
    QCOMPARE(LocalizationManager::instance()->currencySymbol(), QStringLiteral("$"));
}

// The third column holds ids, from which the test looks up the names it expects. With nothing
// ticked the finish falls back to kenyan_cbc, the curriculum the review names in that case.
void TestInstitutionalSetupWizard::finishStoresCurriculaInCatalogueOrder_data()
{
    QTest::addColumn<QStringList>("ticked"); // in the order of ticking
    QTest::addColumn<QString>("activeCurricula");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("cbc alone") << QStringList{"kenyan_cbc"} << "kenyan_cbc" << QStringList{"kenyan_cbc"};
    QTest::newRow("ticked in reverse")
        << QStringList{"british_cambridge", "kenyan_cbc"} << "kenyan_cbc,british_cambridge"
        << QStringList{"kenyan_cbc", "british_cambridge"};
    QTest::newRow("none ticked") << QStringList{} << "kenyan_cbc" << QStringList{"kenyan_cbc"};
}

void TestInstitutionalSetupWizard::finishStoresCurriculaInCatalogueOrder()
{
    QFETCH(QStringList, ticked);
    QFETCH(QString, activeCurricula);
    QFETCH(QStringList, names);

    InstitutionalSetupWizard wizard;
    tickOnly(child<MultiSelectComboBox>(wizard, "curriculaSelector"), ticked);
    child<QCheckBox>(wizard, "provisionCheck")->setChecked(false);
    goToReview(wizard);
    prompts->accept();
    click(wizard, "finishButton");
    QCOMPARE(wizard.result(), int(QDialog::Accepted));

    QStringList curriculumNames;
    // For the second row this builds the CBC name, " + ", then the British name, the form stored
    // under "curriculum".
    for (const QString &id : names)
        curriculumNames << CurriculumCatalog::instance().curriculum(id).name;
    SecondConnection second(dbPath);
    const SettingsMap stored = second.settings();
    QCOMPARE(stored.value(QStringLiteral("active_curricula")), activeCurricula);
    QCOMPARE(stored.value(QStringLiteral("curriculum_ids")), activeCurricula);
    // The single id is the first in catalogue order. In the second row the British curriculum was
    // ticked first, and kenyan_cbc is stored here all the same.
    QCOMPARE(stored.value(QStringLiteral("curriculum_id")), QStringLiteral("kenyan_cbc"));
    QCOMPARE(stored.value(QStringLiteral("curriculum")), curriculumNames.join(QStringLiteral(" + ")));
    // The running catalogue must hold the same list as the database, in the same order.
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), activeCurricula.split(QLatin1Char(',')));
}

// Nothing but the school name is changed here. The language is then neither stored nor announced,
// whereas currency and curricula are announced once by the finish even though they stayed the
// same.
void TestInstitutionalSetupWizard::unchangedLanguageIsNotWritten()
{
    InstitutionalSetupWizard wizard;
    child<QCheckBox>(wizard, "provisionCheck")->setChecked(false);
    goToReview(wizard);
    QSignalSpy languageSpy(LocalizationManager::instance(), &LocalizationManager::languageChanged);
    QSignalSpy currencySpy(LocalizationManager::instance(), &LocalizationManager::currencyChanged);
    QSignalSpy curriculumSpy(LocalizationManager::instance(), &LocalizationManager::curriculumChanged);
    prompts->accept();
    click(wizard, "finishButton");

    SecondConnection second(dbPath);
    // Asks whether the key exists; comparing its value could not tell an absent key from an empty
    // one.
    QVERIFY(!second.settings().contains(QStringLiteral("language")));
    QCOMPARE(second.settings().value(QStringLiteral("currency_code")), QStringLiteral("KES"));
    QCOMPARE(languageSpy.count(), 0);
    QCOMPARE(currencySpy.count(), 1);
    QCOMPARE(curriculumSpy.count(), 1);
}

void TestInstitutionalSetupWizard::provisioningOnlyWhenTickedAndOnlyOnce()
{
    // One count for each round. Equal first and last values show that the second run added
    // nothing.
    QVector<int> streams;
    QVector<int> subjects;
    // Two wizards one after the other on the same database: the first finds no classes, the second
    // finds those the first has added.
    for (int round = 0; round < 2; ++round) {
        InstitutionalSetupWizard wizard;
        // Once the school has classes the default ones are not offered, and the wizard says why.
        auto *provision = child<QCheckBox>(wizard, "provisionCheck");
        QCOMPARE(provision->isChecked(), round == 0);
        QCOMPARE(provision->isEnabled(), round == 0);
        // Looked up directly because the label is expected to be missing in the first round, and a
        // null result is part of the check.
        auto *reason = wizard.findChild<QLabel *>(QStringLiteral("provisionReasonLabel"));
        QCOMPARE(reason != nullptr, round == 1);
        if (reason) {
            // The number in the reason must be the count of classes read after the first round.
            QVERIFY2(reason->text().contains(QStringLiteral("already has %1 classes").arg(streams.first())),
                qPrintable(reason->text()));
        }
        goToReview(wizard);
        prompts->accept();
        click(wizard, "finishButton");
        QCOMPARE(wizard.result(), int(QDialog::Accepted));
        // The second run, on the same values, changed nothing and says so
        // rather than that the school is newly ready.
        const QString told = prompts->last().text;
        if (round == 0) {
            QVERIFY2(told.contains(QStringLiteral("\u2022 Setup completed")), qPrintable(told));
            QVERIFY2(told.contains(QStringLiteral("\u2022 Standard classes and subjects added: ")),
                qPrintable(told));
        } else {
            QCOMPARE(told,
                QStringLiteral("Nothing changed: the school's profile, curricula, language, currency and "
                               "calendar were already as entered."));
        }
        // Lives inside the loop, so its connection name is free again before the next round uses
        // it.
        SecondConnection second(dbPath);
        streams << second.count(QStringLiteral("classes_and_streams"));
        subjects << second.count(QStringLiteral("school_subjects"));
    }
    // Without these two checks the comparisons below would also pass if neither run had added
    // anything.
    QVERIFY(streams.first() > 0);
    QVERIFY(subjects.first() > 0);
    QCOMPARE(streams.last(), streams.first());
    QCOMPARE(subjects.last(), subjects.first());
    // The streams belong to the year the same finish wrote.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(DISTINCT academic_year) || ':' || MIN(academic_year) "
                                     "FROM classes_and_streams"))
                 .toString(),
        QStringLiteral("1:2027"));
}

// Unticked, the box that sets up default classes was framed 2.6:1 on its
// white step, where the other controls stand out 3:1 at least.
void TestInstitutionalSetupWizard::untickedProvisionBoxStandsOut()
{
    InstitutionalSetupWizard wizard;
    wizard.show();
    // The contrast is measured on drawn pixels, so the window has to be on the screen and laid out
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    goToReview(wizard);
    auto *tick = child<QCheckBox>(wizard, "provisionCheck");
    tick->setChecked(false);
    QStyleOptionButton option;
    option.initFrom(tick);
    // Asks the style where it draws the tick box inside the control, so the measurement leaves out
    // the caption and holds for whatever style is in use.
    const QRect box = tick->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, tick);
    // Two pixels are added on every side so that the sample takes in the background around the
    // frame as well: a box of 16 by 16 is measured as 20 by 20. Without them there might be
    // nothing to compare the frame with.
    const double contrast = test::renderedContrast(tick->grab().toImage(), box.adjusted(-2, -2, 2, 2));
    QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
}

void TestInstitutionalSetupWizard::emptyAcademicYearIsRefusedBeforeAnyWrite()
{
    InstitutionalSetupWizard wizard;
    child<QLineEdit>(wizard, "schoolNameEdit")->setText(QStringLiteral("Mwangaza Academy"));
    // Blanks only. The steps let this pass, so goToReview() still reaches the review; the year is
    // checked at the finish.
    child<QLineEdit>(wizard, "academicYearEdit")->setText(QStringLiteral("   "));
    goToReview(wizard);
    // Opened before the finish and used again after it, so both readings come from the same
    // connection and can be compared whole.
    SecondConnection second(dbPath);
    const SettingsMap before = second.settings();

    prompts->accept();
    wizard.show();
    click(wizard, "finishButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Validation"));
    QCOMPARE(prompts->last().text, QStringLiteral("Enter the current academic year."));
    QVERIFY(wizard.isVisible());
    // The complete map is compared, not just the year, to show that the check comes before the
    // first write.
    QCOMPARE(second.settings(), before);
    QCOMPARE(second.count(QStringLiteral("classes_and_streams")), 0);

    // An empty campus is no refusal: it is stored as the main campus.
    child<QLineEdit>(wizard, "academicYearEdit")->setText(QStringLiteral("2027"));
    // A blank campus is replaced by a default at the finish, unlike a blank motto, which is stored
    // empty.
    child<QLineEdit>(wizard, "campusEdit")->setText(QStringLiteral("  "));
    prompts->accept();
    click(wizard, "finishButton");
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QCOMPARE(second.settings().value(QStringLiteral("campus_name")), QStringLiteral("Main Campus"));
}

void TestInstitutionalSetupWizard::runAgainKeepsWhatChangedWhileOpen_data()
{
    QTest::addColumn<QString>("key");       // stored elsewhere while the wizard is open
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("field");     // typed into here; empty: nothing
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");    // the key's value after Finish
    QTest::addColumn<bool>("refused");

    QTest::newRow("principal renamed meanwhile, left alone here: stands")
        << "principal_name" << "Mr. Otieno" << "" << "" << "Mr. Otieno" << false;
    QTest::newRow("principal renamed meanwhile and here: refused, naming it")
        << "principal_name" << "Mr. Otieno" << "principalEdit" << "Mrs. Achieng" << "Mr. Otieno" << true;
    // Two people entering the same value is no conflict: the stored value already is what was
    // typed here.
    QTest::newRow("principal renamed here alike: saved")
        << "principal_name" << "Mr. Otieno" << "principalEdit" << "Mr. Otieno" << "Mr. Otieno" << false;
    QTest::newRow("currency set on the settings page meanwhile: stands")
        << "currency_code" << "USD" << "" << "" << "USD" << false;
    // With no key to watch, the test compares the stored telephone number with what was typed, so
    // the "stored" column plays no part in this row.
    QTest::newRow("nothing meanwhile, phone typed: saved")
        << "" << "" << "phoneEdit" << "+254 700 000 111" << "" << false;
}

// The wizard run again wrote back the whole profile it read when it opened:
// a name or currency changed meanwhile (the settings page, another desk) was
// undone. It writes what the user changed over what stands now.
void TestInstitutionalSetupWizard::runAgainKeepsWhatChangedWhileOpen()
{
    QFETCH(QString, key);
    QFETCH(QString, meanwhile);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    DatabaseManager &db = DatabaseManager::instance();
    // Stored beforehand so that goToReview() finds a name and types none, which would count as a
    // change made in this form.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Mwangaza Academy")));
    QVERIFY(db.setSetting(QStringLiteral("principal_name"), QStringLiteral("Mrs. Wanjiru")));
    QVERIFY(db.setSetting(QStringLiteral("setup_completed"), QStringLiteral("1")));
    // From here on the values just stored are what the wizard has read; "Mrs. Wanjiru" is the
    // principal that later changes are measured against. The write below must therefore come after
    // this line.
    InstitutionalSetupWizard wizard;
    if (!key.isEmpty())
        QVERIFY(db.setSetting(key, meanwhile));
    if (!field.isEmpty())
        child<QLineEdit>(wizard, qPrintable(field))->setText(typed);
    goToReview(wizard);
    prompts->accept();
    wizard.show();
    click(wizard, "finishButton");
    if (!key.isEmpty())
        QCOMPARE(db.setting(key), stored);
    else
        QCOMPARE(db.setting(QStringLiteral("school_phone")), typed);
    // A refused finish keeps the dialog open, so its result has not become Accepted.
    QCOMPARE(wizard.result() == QDialog::Accepted, !refused);
    if (!refused) {
        QCOMPARE(prompts->last().title, QStringLiteral("Configuration Applied"));
        // Only the refused row goes on below, where the finish is tried twice more.
        return;
    }
    QCOMPARE(prompts->last().title, QStringLiteral("Setup Failed"));
    QVERIFY2(prompts->last().text.contains(QStringLiteral(
                 "The principal of the school setup changed to \u201cMr. Otieno\u201d while this form was open;")),
        qPrintable(prompts->last().text));
    // Still open with what was typed.
    QVERIFY(wizard.isVisible());
    QCOMPARE(child<QLineEdit>(wizard, qPrintable(field))->text(), typed);
    // Changed again meanwhile: refused again, naming the new value; then
    // Finish again writes what was typed, knowingly.
    QVERIFY(db.setSetting(key, QStringLiteral("Dr. Kiptoo")));
    // The first refusal told the user about "Mr. Otieno", but the database now says "Dr. Kiptoo".
    // That value has not been shown yet, so the finish is refused once more instead of overwriting
    // it.
    prompts->accept();
    click(wizard, "finishButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Setup Failed"));
    QVERIFY2(prompts->last().text.contains(QStringLiteral(
                 "The principal of the school setup changed to \u201cDr. Kiptoo\u201d while this form was open; "
                 "you entered \u201cMrs. Achieng\u201d.")),
        qPrintable(prompts->last().text));
    QCOMPARE(db.setting(key), QStringLiteral("Dr. Kiptoo"));
    prompts->accept();
    // Nothing has changed since the last refusal, so the user has seen the value about to be
    // replaced. "Mrs. Achieng" now takes the place of "Dr. Kiptoo".
    click(wizard, "finishButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Configuration Applied"));
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QCOMPARE(db.setting(key), typed);
}

// Each row blocks a write at another part of the setup. Where others have gone before it, they
// must be undone with it, so the rows together show that the setup is stored whole or not at all.
void TestInstitutionalSetupWizard::failingWriteLeavesNothingStored_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("identity") << "school_email";
    QTest::newRow("curriculum activation") << "curriculum_ids";
    QTest::newRow("wizard's curricula") << "active_curricula";
    QTest::newRow("language") << "language";
    QTest::newRow("currency") << "currency_symbol";
    QTest::newRow("calendar") << "term_structure";
    QTest::newRow("completion mark") << "setup_completed";
    // The setup stands only with its activity-log entry.
    QTest::newRow("activity-log entry") << "audit_logs";
}

void TestInstitutionalSetupWizard::failingWriteLeavesNothingStored()
{
    QFETCH(QString, key);

    // The log is a table of its own and not a settings key, so it needs its own trigger. The text
    // has the same form, which lets one check on the message serve every row.
    if (key == QLatin1String("audit_logs")) {
        execOrFail(QStringLiteral("CREATE TRIGGER refuse_entries BEFORE INSERT ON audit_logs "
                                  "BEGIN SELECT RAISE(ABORT, 'setting audit_logs is locked'); END"));
    } else {
        refuseSettingKey(key);
    }
    // Opened with the trigger already in place.
    InstitutionalSetupWizard wizard;
    child<QLineEdit>(wizard, "schoolNameEdit")->setText(QStringLiteral("Mwangaza Academy"));
    child<QLineEdit>(wizard, "emailEdit")->setText(QStringLiteral("a@b.test"));
    tickOnly(child<MultiSelectComboBox>(wizard, "curriculaSelector"), {"british_cambridge"});
    // A language left as it was is not written at all, so without this change the "language" row
    // would meet no refusal.
    chooseData(child<QComboBox>(wizard, "languageCombo"), QStringLiteral("fr"));
    goToReview(wizard);

    SecondConnection second(dbPath);
    const SettingsMap before = second.settings();
    // Taken from the running catalogue, not from the database: the catalogue must be back on this
    // list after the failure, as well as the stored settings.
    const QStringList curriculaBefore = CurriculumCatalog::instance().activeCurriculumIds();
    QSignalSpy languageSpy(LocalizationManager::instance(), &LocalizationManager::languageChanged);
    QSignalSpy currencySpy(LocalizationManager::instance(), &LocalizationManager::currencyChanged);
    QSignalSpy curriculumSpy(LocalizationManager::instance(), &LocalizationManager::curriculumChanged);

    prompts->accept();
    wizard.show();
    click(wizard, "finishButton");

    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Setup Failed"));
    // The driver's own text has to reach the user, naming what could not be written.
    QVERIFY2(prompts->last().text.contains(QStringLiteral("setting %1 is locked").arg(key)),
        qPrintable(prompts->last().text));
    QVERIFY(wizard.isVisible());
    // A dialog's result starts out as Rejected, so this shows that the wizard was not accepted
    // behind the error box.
    QCOMPARE(wizard.result(), int(QDialog::Rejected));

    QCOMPARE(second.settings(), before);
    QCOMPARE(second.count(QStringLiteral("classes_and_streams")), 0);
    QCOMPARE(second.count(QStringLiteral("school_subjects")), 0);
    // The services hold the stored state again and announced nothing.
    QCOMPARE(LocalizationManager::instance()->languageCode(), QStringLiteral("en"));
    QCOMPARE(LocalizationManager::instance()->currencyCode(), QStringLiteral("KES"));
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), curriculaBefore);
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(languageSpy.count() + currencySpy.count() + curriculumSpy.count(), 0);
}

// Classes are added after the setup itself has been stored, so a failure there does not take the
// setup back. The wizard closes as accepted and the box turns from information into a warning that
// carries the driver's text.
void TestInstitutionalSetupWizard::provisioningErrorIsShownAndSetupStays()
{
    execOrFail(QStringLiteral("CREATE TRIGGER refuse_streams BEFORE INSERT ON classes_and_streams "
                              "BEGIN SELECT RAISE(ABORT, 'no more classrooms'); END"));
    InstitutionalSetupWizard wizard;
    goToReview(wizard);
    prompts->accept();
    click(wizard, "finishButton");

    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Configuration Applied"));
    QVERIFY2(prompts->last().text.startsWith(appliedHeading), qPrintable(prompts->last().text));
    QVERIFY2(prompts->last().text.contains(QStringLiteral("no more classrooms")),
        qPrintable(prompts->last().text));
    QCOMPARE(wizard.result(), int(QDialog::Accepted));

    SecondConnection second(dbPath);
    QCOMPARE(second.settings().value(QStringLiteral("setup_completed")), QStringLiteral("1"));
    QCOMPARE(second.count(QStringLiteral("classes_and_streams")), 0);
    // Subjects are there although no class could be added: a failure in one part does not undo or
    // prevent the other.
    QVERIFY(second.count(QStringLiteral("school_subjects")) > 0);
}

void TestInstitutionalSetupWizard::leavingWithoutFinishWritesNothing_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("escape") << "escape";
    QTest::newRow("close") << "close";
}

// Cancel, Escape and closing the window must all end alike, with nothing stored or announced, even
// after every kind of field has been changed and the review reached.
void TestInstitutionalSetupWizard::leavingWithoutFinishWritesNothing()
{
    QFETCH(QString, way);

    // The snapshot and the spies come before the wizard, so anything written or announced by
    // merely opening it would be caught too.
    SecondConnection second(dbPath);
    const SettingsMap before = second.settings();
    QSignalSpy languageSpy(LocalizationManager::instance(), &LocalizationManager::languageChanged);
    QSignalSpy curriculumSpy(LocalizationManager::instance(), &LocalizationManager::curriculumChanged);

    InstitutionalSetupWizard wizard;
    // Scripts what the user does once the dialog is open; it runs inside the exec call below.
    // Capturing the row's value by reference is sound because that call returns before the test
    // ends. A check that fails in here leaves only this function, not the test.
    prompts->act([this, &way](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        dialog->show();
        child<QLineEdit>(dialog, "schoolNameEdit")->setText(QStringLiteral("Changed"));
        chooseData(child<QComboBox>(dialog, "languageCombo"), QStringLiteral("sw"));
        tickOnly(child<MultiSelectComboBox>(dialog, "curriculaSelector"), {"french_bac"});
        // The cast holds because the dialog being handled is the wizard passed to the exec call
        // below.
        goToReview(*static_cast<InstitutionalSetupWizard *>(dialog));
        if (way == QLatin1String("cancel")) {
            click(dialog, "cancelButton");
        } else if (way == QLatin1String("escape")) {
            // Escape asks first about what was typed; the user lets it go.
            prompts->press(QMessageBox::Discard);
            QTest::keyClick(dialog, Qt::Key_Escape);
            QCOMPARE(prompts->requests().constLast().title, QStringLiteral("Discard Entries?"));
        } else {
            // Closes the way the window's own close button does; no question about unsaved entries
            // is scripted for it.
            dialog->close();
        }
    });
    // Runs the wizard modally and returns once the scripted steps have closed it.
    QCOMPARE(Prompt::exec(&wizard), int(QDialog::Rejected));
    QCOMPARE(second.settings(), before);
    QCOMPARE(second.count(QStringLiteral("classes_and_streams")), 0);
    QCOMPARE(LocalizationManager::instance()->languageCode(), QStringLiteral("en"));
    QCOMPARE(CurriculumCatalog::instance().activeCurriculumIds(), QStringList{"kenyan_cbc"});
    QCOMPARE(languageSpy.count() + curriculumSpy.count(), 0);
}

// The other tests construct the wizard themselves. This one goes through the main window's hook to
// show that, unless replaced, it opens the real wizard and reports a completed setup as true.
void TestInstitutionalSetupWizard::mainWindowRunsTheWizardByDefault()
{
    // Puts the default hook in place, whatever was set before.
    MainWindow::resetHooks();
    QWidget parent;
    // Answers are used in the order in which they are scripted: this one handles the wizard, and
    // the plain accept below handles the box that the finish opens on top of it.
    prompts->act([](const PromptRequest &request) {
        QCOMPARE(request.title, QStringLiteral("Institutional Setup & Curriculum Wizard"));
        auto *wizard = static_cast<InstitutionalSetupWizard *>(request.dialog.data());
        child<QLineEdit>(wizard, "schoolNameEdit")->setText(QStringLiteral("Mwangaza Academy"));
        child<QCheckBox>(wizard, "provisionCheck")->setChecked(false);
        goToReview(*wizard);
        click(wizard, "finishButton");
    });
    prompts->accept();
    QVERIFY(MainWindow::hooks().runSetupWizard(&parent));
    // The wizard itself counts as a prompt, so two are expected: the wizard and the box confirming
    // the setup.
    QCOMPARE(prompts->count(), 2);
    QCOMPARE(prompts->last().title, QStringLiteral("Configuration Applied"));
    SecondConnection second(dbPath);
    QCOMPARE(second.settings().value(QStringLiteral("school_name")), QStringLiteral("Mwangaza Academy"));
    QCOMPARE(second.settings().value(QStringLiteral("setup_completed")), QStringLiteral("1"));
}

// Provides main() with a QApplication, which widgets need. The include after it brings in the code
// that moc generates, necessary because the Q_OBJECT class is defined in a source file and not in
// a header.
QTEST_MAIN(TestInstitutionalSetupWizard)
#include "tst_institutionalsetupwizard.moc"
