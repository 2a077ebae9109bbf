// The backup and period page driven through its buttons, with real backups
// and closing packages written and read by the store, and every dialog
// answered by the prompt script.
#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/security/SecurityUtils.h"
#include "core/ui/AppTheme.h"
#include "core/ui/BusyNotice.h"
#include "core/ui/Prompt.h"
#include "support/Contrast.h"
#include "support/LearnerRows.h"
#include "support/OpenSchoolChanges.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SheetColours.h"
#include "support/ShellFixture.h"
#include "support/SignedInSchool.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Falls back to an empty string when the label is missing, so a comparison with an expected text
// fails normally instead of dereferencing null. A check that merely expects emptiness would not
// notice a renamed label.
QString textOf(BackupAndPeriodPage &page, const char *name)
{
    auto *label = child<QLabel>(page, name);
    return label ? label->text() : QString();
}

// QVERIFY returns from this helper alone, so after a missing field the calling test still runs on,
// already marked as failed. setText() replaces the whole content and emits textChanged but not
// textEdited, so a page listening for the latter would not see this input.
void type(BackupAndPeriodPage &page, const char *name, const QString &text)
{
    auto *edit = child<QLineEdit>(page, name);
    QVERIFY(edit);
    edit->setText(text);
}

// Reads from whichever school is open at the moment of the call. After a restore the same key can
// therefore give the restored school's value, which the restore tests use to tell whose data is
// now in place.
QString setting(const QString &key)
{
    return DatabaseManager::instance().setting(key);
}

// Counts the rows of the open school whatever their status. The restore tests take a backup with
// one learner and then add a second, so 2 means the school was left alone and 1 means the backup
// replaced it.
int learnerCount()
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt();
}

// WriteOnly truncates, so an earlier file at the path is replaced whole. A short write gives
// false, because write() then returns fewer bytes than were asked for. The file is closed by its
// destructor on return, before the page reads it.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// QObject has to stay the first base for moc. The fixture base supplies the environment and the
// prompt script, and its school is opened and closed around each test run, so no test may count on
// rows or settings left by another.
class TestBackupAndPeriodPage : public QObject, private test::SignedInSchool
{
    Q_OBJECT

private slots:
    // Qt Test finds these three by name: the first runs once before the tests, the other two
    // around each test function and around each row of a data-driven one. Under another name they
    // would run as ordinary tests.
    void initTestCase();
    void init();
    void cleanup();

    void summaryCountsEveryRowAndDefaults();
    void summaryWritesCountsWithTheirNouns();
    void summaryCountsAgainOnceACountedTableIsWritten();
    // A slot ending in _data is not run as a test; it fills the table for the slot of the same
    // name without the suffix. Renaming one of the pair without the other leaves QFETCH with no
    // data.
    void notesReadableInBothThemes_data();
    void notesReadableInBothThemes();
    void proposals_data();
    void proposals();
    void refreshKeepsTheFormUntilTheSessionMoves();
    void cardsStackBelowTheThreshold_data();
    void cardsStackBelowTheThreshold();
    void backupNamesAndPasswords_data();
    void backupNamesAndPasswords();
    void backupIsCreatedAndShown();
    void inspection_data();
    void inspection();
    void inspectedFileCardIsReadableInEitherTheme_data();
    void inspectedFileCardIsReadableInEitherTheme();
    void restoreIsForHeadRolesBeforeAnyDialog();
    void restoreReplacesTheSchoolOnlyWhenConfirmed();
    void sandboxOpensAndLeaves_data();
    void sandboxOpensAndLeaves();
    void olderFileIsDecidedWithTheWindowTold_data();
    void olderFileIsDecidedWithTheWindowTold();
    void closingNeedsTheSafetyBackupDialog();
    void closingAsksFirstAndSaysWhatItDid();
    void closingPackageRoundTrip();
    void handedOverPackageIsConfirmedOnceByTheWindow();
    void backupOfAnotherSchoolIsRestoredOnlyWhenConfirmed();
    void headerNamingThisSchoolOverAnotherSchoolIsAskedAbout();
    void leavingAChangedSandboxAsksAndOffersTheExport();
    void periodActionsAreForHeadRoles();
    void closingThatBilledNothingSaysWhyAndOffersTheBilling();
    void closingOutOfOrderIsRefusedBeforeItsQuestion_data();
    void closingOutOfOrderIsRefusedBeforeItsQuestion();
    void closingQuestionNamesLearnersLandingOutsideAnyClass();
    void anotherSchoolOpenAsksForASignInOfThatSchool_data();
    void anotherSchoolOpenAsksForASignInOfThatSchool();

private:
    // Kept out of the slots so that Qt Test does not run it as a test. With the default empty
    // password the package opens without one, which the inspection test expects to read as
    // "Password Required: No".
    QString makePackage(const QString &name, const QString &password = QString());
};

void TestBackupAndPeriodPage::initTestCase()
{
    // Deriving a key from a password is slow by design, and the tests seal and open many files.
    // The lower count is process-wide, so setting it once here, before the first backup is
    // written, covers the tests that follow.
    SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations);
}

void TestBackupAndPeriodPage::init()
{
    // The fixed moment makes date-dependent output predictable: the suggested backup names are
    // expected to end in 2026_03_14.
    openSignedInSchool(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    // Term 1 of 2026 is the starting point the closing tests build on. Their targets, the "Term 1
    // 2026" in the expected questions and the refusals for closing out of order hold only from
    // here.
    DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    DatabaseManager::instance().setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
}

void TestBackupAndPeriodPage::cleanup()
{
    // Qt Test calls cleanup() after a failed test too, so a test that returned early does not
    // leave its school open for the next one.
    closeSignedInSchool();
}

// Writes a closing package straight through the store, with no page and no prompts involved. Term
// 2 of 2026 is the step after the session set in init(), so the package can be applied to the same
// school. Set the school's name before calling when the package is to be applied, since a package
// applies only to the school it names.
QString TestBackupAndPeriodPage::makePackage(const QString &name, const QString &password)
{
    PeriodCloseRequest request;
    request.targetYear = QStringLiteral("2026");
    request.targetTerm = QStringLiteral("Term 2");
    const QString path = env->path(name);
    QString error;
    // A failed export only prints a warning and the path is returned all the same; the calling
    // test then fails where it reads the file. The "%s" keeps a percent sign in the error from
    // being taken as a format directive.
    if (!DatabaseManager::instance().exportPeriodClosePackage(path, request, password, &error))
        qWarning("%s", qPrintable(error));
    return path;
}

void TestBackupAndPeriodPage::summaryCountsEveryRowAndDefaults()
{
    insertLearner(QStringLiteral("A1"));
    // One learner is graduated and one inactive, yet the expected text says 3 Students: the
    // summary counts rows, not just those still active.
    insertLearner(QStringLiteral("A2"), QString(), QStringLiteral("Grade 4"), QStringLiteral("Day"),
        QStringLiteral("Graduated"));
    insertLearner(QStringLiteral("A3"), QString(), QStringLiteral("Grade 4"), QStringLiteral("Day"),
        QStringLiteral("Inactive"));
    // Removes what init() has just stored, so the page has to supply its own defaults: Term 1 and
    // 2026 for the session line, "Not created yet" for the backup. Done before the page is built,
    // because the page reads the settings while building.
    execOrFail(QStringLiteral("DELETE FROM school_settings WHERE key IN ('academic_year', 'current_term', "
                              "'last_backup_at')"));
    BackupAndPeriodPage page;
    // The number of staff is read from the database rather than written into the expected text, so
    // the test does not depend on how many staff rows the fixture brings.
    const int staff = scalarOf(QStringLiteral("SELECT COUNT(*) FROM staff")).toInt();
    // Counted on a thread of their own, the counts follow.
    QTRY_COMPARE(textOf(page, "backupSummary"),
        QStringLiteral("Ready to back up: 3 Students  \u2022  %1 Staff  \u2022  0 Assessments  \u2022  0 Fee "
                       "Transactions\nLast Encrypted Backup: Not created yet")
            .arg(staff));
    QCOMPARE(textOf(page, "sessionLine"),
        QStringLiteral("Current School Session: Term 1  \u2022  Academic Year 2026"));
    // The page is not shown in this test, so isVisible() would be false for every child.
    // isVisibleTo() asks whether the banner would appear if the page were shown.
    QVERIFY(!child<QFrame>(page, "sandboxBanner")->isVisibleTo(&page));
}

// The counts are kept between refreshes, but not past a write to a table
// they count.
void TestBackupAndPeriodPage::summaryCountsAgainOnceACountedTableIsWritten()
{
    insertLearner(QStringLiteral("A1"));
    BackupAndPeriodPage page;
    QTRY_VERIFY(
        textOf(page, "backupSummary").startsWith(QStringLiteral("Ready to back up: 1 Student  \u2022  ")));
    // Nothing was written since the first count, so the text is checked at once, without waiting:
    // a refresh must show the kept count immediately and not fall back to a placeholder while it
    // counts again.
    page.refresh();
    QVERIFY(
        textOf(page, "backupSummary").startsWith(QStringLiteral("Ready to back up: 1 Student  \u2022  ")));
    insertLearner(QStringLiteral("A2"));
    page.refresh();
    // Here the check waits, because the write made the kept count stale and the new one arrives
    // from another thread. The change from "1 Student" to "2 Students" also covers the plural.
    QTRY_VERIFY(
        textOf(page, "backupSummary").startsWith(QStringLiteral("Ready to back up: 2 Students  \u2022  ")));
}

void TestBackupAndPeriodPage::summaryWritesCountsWithTheirNouns()
{
    insertLearner(QStringLiteral("A1"));
    // Stored as ISO text, as the store keeps it, and set before the page is built.
    // 2026-03-11T10:10:00 has to come out as "11 Mar 2026, 10:10".
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("last_backup_at"), QStringLiteral("2026-03-11T10:10:00")));
    BackupAndPeriodPage page;
    // One learner is one "Student"; the last backup reads as a date, not as
    // the stored ISO text.
    QTRY_VERIFY(
        textOf(page, "backupSummary").startsWith(QStringLiteral("Ready to back up: 1 Student  \u2022  ")));
    // Zero takes the plural. No waiting is needed any more: the counts and the backup date are
    // parts of the same label text, whose start has just been seen.
    QVERIFY(
        textOf(page, "backupSummary").contains(QStringLiteral("0 Assessments  \u2022  0 Fee Transactions")));
    QVERIFY(
        textOf(page, "backupSummary").endsWith(QStringLiteral("Last Encrypted Backup: 11 Mar 2026, 10:10")));
    // No heading of its own: the window's header names the page.
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("backupTitle")));
}

void TestBackupAndPeriodPage::notesReadableInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("surface"); // the widget whose sheet gives the background
    // Four notes in two themes make eight rows, named for example "dark summary". A failure
    // therefore tells both the theme and the note.
    for (const bool dark : {false, true}) {
        const char *theme = dark ? "dark" : "light";
        QTest::addRow("%s summary", theme) << dark << "backupSummary"
                                           << "backupSummary";
        QTest::addRow("%s session", theme) << dark << "sessionLine"
                                           << "sessionLine";
        QTest::addRow("%s file hint", theme) << dark << "fileDetails"
                                             << "fileDetails";
        // The other three notes carry their own background. The banner's text has none of its own
        // to test against, so its colour is compared with the background of the frame around it.
        QTest::addRow("%s sandbox banner", theme) << dark << "sandboxBannerText"
                                                  << "sandboxBanner";
    }
}

void TestBackupAndPeriodPage::notesReadableInBothThemes()
{
    QFETCH(bool, dark);
    QFETCH(QString, label);
    QFETCH(QString, surface);
    const bool wasDark = AppTheme::isDarkMode();
    // The theme matters only while the page is built, since its style sheets are written then. It
    // is put back straight after, before any check that could return early, so the process-wide
    // setting does not leak into later tests.
    AppTheme::setDarkMode(dark);
    BackupAndPeriodPage page;
    AppTheme::setDarkMode(wasDark);
    // Looks the widgets up as plain QWidget because the surface may be a label or a frame. The
    // colours come from the style sheet's text, not from painted pixels, so the page need not be
    // shown.
    const QColor text = sheetColour(page.findChild<QWidget *>(label)->styleSheet(), QStringLiteral("color"));
    const QColor behind
        = sheetColour(page.findChild<QWidget *>(surface)->styleSheet(), QStringLiteral("background"));
    QVERIFY(text.isValid() && behind.isValid());
    // 4.5 to 1 is the WCAG AA minimum contrast for text of normal size. The two colours go into
    // the message because a bare ratio would not tell which one to change.
    QVERIFY2(
        contrastRatio(text, behind) >= 4.5, qPrintable(text.name() + QStringLiteral(" on ") + behind.name()));
    // The dark theme's tints are deep: a light note there would glare.
    if (dark)
        QVERIFY2(behind.lightness() < 80, qPrintable(behind.name()));
}

void TestBackupAndPeriodPage::proposals_data()
{
    QTest::addColumn<QString>("storedTerm");
    QTest::addColumn<QString>("storedYear");
    // The index in the closing action box: the rows use 0 for closing a term and 1 for closing a
    // year.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("promote");
    // Closing Term 3 of 2025 ends the year, so the proposal is Term 1 of 2026 with promotion
    // ticked. The two rows after it stay within 2025 and leave promotion off.
    QTest::newRow("term 3 rolls into next year") << "Term 3"
                                                 << "2025" << 0 << "2026"
                                                 << "Term 1" << true;
    QTest::newRow("term 1 to term 2") << "Term 1"
                                      << "2025" << 0 << "2025"
                                      << "Term 2" << false;
    QTest::newRow("term 2 to term 3") << "Term 2"
                                      << "2025" << 0 << "2025"
                                      << "Term 3" << false;
    // In year mode the stored term does not matter: from the middle of 2025, in Term 2, the
    // proposal is still Term 1 of 2026 with promotion ticked.
    QTest::newRow("year mode") << "Term 2"
                               << "2025" << 1 << "2026"
                               << "Term 1" << true;
    // "2025/26" cannot be counted up as a number, yet year mode still has to propose a next year.
    // The expected 2027 is one past the 2026 of the test's clock.
    QTest::newRow("year mode, year not a number") << "Term 3"
                                                  << "2025/26" << 1 << "2027"
                                                  << "Term 1" << true;
    // In term mode the same unreadable year is left as it stands, and since no new year can be
    // told, promotion stays off although Term 3 rolls over to Term 1.
    QTest::newRow("term mode, year not a number") << "Term 3"
                                                  << "2025/26" << 0 << "2025/26"
                                                  << "Term 1" << false;
}

void TestBackupAndPeriodPage::proposals()
{
    QFETCH(QString, storedTerm);
    QFETCH(QString, storedYear);
    QFETCH(int, mode);
    // Both settings are stored before the page exists, because the first proposal is made from
    // them while the page is being built.
    DatabaseManager::instance().setSetting(QStringLiteral("current_term"), storedTerm);
    DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), storedYear);
    BackupAndPeriodPage page;
    // Qt emits no change signal when the box already stands at this index. Such a row checks the
    // proposal made while building the page, and a row with another index checks the one made on
    // the change.
    child<QComboBox>(page, "closingAction")->setCurrentIndex(mode);
    // QTEST compares with the named column of the current row, which is why year, term and promote
    // are not fetched above.
    QTEST(child<QLineEdit>(page, "targetYear")->text(), "year");
    QTEST(child<QComboBox>(page, "targetTerm")->currentText(), "term");
    QTEST(child<QCheckBox>(page, "promoteOption")->isChecked(), "promote");
}

void TestBackupAndPeriodPage::refreshKeepsTheFormUntilTheSessionMoves()
{
    BackupAndPeriodPage page;
    // 2031 is far from the 2026 the page proposes by itself, so finding it after the refresh
    // proves that the field was left alone and not filled in again with an equal value.
    type(page, "targetYear", QStringLiteral("2031"));
    child<QCheckBox>(page, "promoteOption")->setChecked(true);
    page.refresh();
    QCOMPARE(child<QLineEdit>(page, "targetYear")->text(), QStringLiteral("2031"));
    QVERIFY(child<QCheckBox>(page, "promoteOption")->isChecked());

    // Moving the stored session makes the typed values out of date. From Term 2 of 2026 the page
    // must now propose Term 3 of 2026 and clear the promotion tick, dropping the 2031 typed
    // before.
    DatabaseManager::instance().setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2"));
    page.refresh();
    QCOMPARE(child<QLineEdit>(page, "targetYear")->text(), QStringLiteral("2026"));
    QCOMPARE(child<QComboBox>(page, "targetTerm")->currentText(), QStringLiteral("Term 3"));
    QVERIFY(!child<QCheckBox>(page, "promoteOption")->isChecked());
}

void TestBackupAndPeriodPage::cardsStackBelowTheThreshold_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("sideBySide");
    // One pixel on either side of the limit: 919 still stacks the cards, 920 is the first width
    // that puts them side by side.
    QTest::newRow("919") << 919 << false;
    QTest::newRow("920") << 920 << true;
}

void TestBackupAndPeriodPage::cardsStackBelowTheThreshold()
{
    QFETCH(int, width);
    QFETCH(bool, sideBySide);
    BackupAndPeriodPage page;
    // Starts on the far side of the limit, 700 wide for the side-by-side row and 1200 for the
    // stacked one. The later resize then has to cross it, so a page that chose its layout only
    // when first shown would fail.
    page.resize(sideBySide ? 700 : 1200, 700);
    page.show();
    // Until the window is exposed the layouts may not have placed the cards, and their positions
    // would mean nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.resize(width, 700);
    QCoreApplication::processEvents();
    // Found in the order of the widget tree. The checks below rely on it: cards 0 and 1 form the
    // first column, and card 2 begins the second.
    const QList<QFrame *> cards = page.findChildren<QFrame *>(QStringLiteral("FormSectionCard"));
    QCOMPARE(cards.size(), 4);
    // Measures in window coordinates, since pos() is relative to each card's own parent and would
    // not compare across columns.
    const auto top = [](QWidget *w) { return w->mapTo(w->window(), QPoint(0, 0)); };
    // Side by side, card 2 stands to the right of card 0; stacked, it comes below card 1. Card 1
    // is below card 0 in both layouts, which the last check holds.
    QCOMPARE(top(cards[2]).x() > top(cards[0]).x(), sideBySide);
    QCOMPARE(top(cards[2]).y() > top(cards[1]).y(), !sideBySide);
    QVERIFY(top(cards[1]).y() > top(cards[0]).y());
}

void TestBackupAndPeriodPage::backupNamesAndPasswords_data()
{
    QTest::addColumn<QString>("schoolName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("suggested"); // empty: refused before the dialog
    // Blanks at the ends are dropped and each run inside, tab included, becomes one underscore.
    // The password is empty, so the "typed" in the confirmation field must not count as a
    // mismatch.
    QTest::newRow("runs of blanks") << "  St  Mary's \t Academy "
                                    << ""
                                    << "typed"
                                    << "St_Mary's_Academy";
    QTest::newRow("no school name") << ""
                                    << "pw"
                                    << "pw"
                                    << "Orvanta";
    // A slash left in the name would be read as a folder in the suggested path, so it too becomes
    // an underscore.
    QTest::newRow("slash in name") << "Lake/View"
                                   << ""
                                   << ""
                                   << "Lake_View";
    // The confirmation differs only by a blank at its end. Passwords are compared as typed,
    // without trimming, so this is refused before a file is asked for.
    QTest::newRow("mismatch") << "Lakeview"
                              << "pw"
                              << "pw "
                              << "";
}

void TestBackupAndPeriodPage::backupNamesAndPasswords()
{
    QFETCH(QString, schoolName);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, suggested);
    // Deletes the row instead of storing an empty text, so the page meets a school whose name was
    // not set at all and falls back to "Orvanta".
    if (schoolName.isEmpty())
        execOrFail(QStringLiteral("DELETE FROM school_settings WHERE key = 'school_name'"));
    else
        DatabaseManager::instance().setSetting(QStringLiteral("school_name"), schoolName);
    BackupAndPeriodPage page;
    type(page, "backupPassword", password);
    type(page, "confirmPassword", confirmation);
    // The answer is queued before the click, because the dialog opens inside the click and has to
    // be answered there. The mismatch shows a message to accept; the other rows reach the save
    // dialog, which is cancelled.
    if (suggested.isEmpty()) {
        prompts->accept();
    } else {
        prompts->cancel();
    }
    click(page, "createBackupButton");
    // Exactly one prompt: a mismatch does not go on to the save dialog, and a cancelled save is
    // not followed by an error or a success message.
    QCOMPARE(prompts->count(), 1);
    if (suggested.isEmpty()) {
        QCOMPARE(prompts->last().title, QStringLiteral("Password Mismatch"));
        QCOMPARE(prompts->last().text,
            QStringLiteral("The backup password and confirmation password do not match."));
    } else {
        QCOMPARE(prompts->last().kind, PromptKind::SaveFile);
        // The suggested file name is checked through the request's directory, with the date of the
        // test's clock, for example Lake_View_Backup_2026_03_14.orvbackup.
        QCOMPARE(prompts->last().directory, suggested + QStringLiteral("_Backup_2026_03_14.orvbackup"));
        QCOMPARE(prompts->last().filter, QStringLiteral("Orvanta Encrypted Backup (*.orvbackup)"));
    }
    // Nothing was written and the fields keep what was typed.
    QVERIFY(setting(QStringLiteral("last_backup_at")).isEmpty());
    QCOMPARE(child<QLineEdit>(page, "confirmPassword")->text(), confirmation);
}

void TestBackupAndPeriodPage::backupIsCreatedAndShown()
{
    BackupAndPeriodPage page;
    // The leading blank belongs to the password. If the page trimmed it, the decryption with "
    // secret" at the end of this test would fail.
    type(page, "backupPassword", QStringLiteral(" secret"));
    type(page, "confirmPassword", QStringLiteral(" secret"));
    const QString path = env->path(QStringLiteral("made.orvbackup"));
    // Two answers in the order they are needed: the path for the save dialog, then the outcome
    // message.
    prompts->choose(path).accept();
    click(page, "createBackupButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Encrypted Backup Created"));
    QVERIFY(prompts->last().text.startsWith(QStringLiteral("Saved encrypted school backup:\n") + path));
    // After a success both password fields are emptied, unlike after a cancelled save or a
    // mismatch, where they keep what was typed.
    QVERIFY(child<QLineEdit>(page, "backupPassword")->text().isEmpty());
    QVERIFY(child<QLineEdit>(page, "confirmPassword")->text().isEmpty());
    // The expected date is worked out from the setting the backup has just stored, through the
    // same display function, so the check does not depend on when the backup was written.
    QVERIFY(textOf(page, "backupSummary")
                .endsWith(displayDateTime(
                    QDateTime::fromString(setting(QStringLiteral("last_backup_at")), Qt::ISODate))));
    // The backup is sealed with the password typed.
    QByteArray payload;
    QString error;
    // The wrong password is tried first: without this check a file that ignored its password would
    // pass the second one. The header is not needed here, hence the null pointer.
    QVERIFY(!SecurityUtils::decryptBackup(path, QStringLiteral("other"), &payload, nullptr, &error));
    QVERIFY2(SecurityUtils::decryptBackup(path, QStringLiteral(" secret"), &payload, nullptr, &error),
        qPrintable(error));
}

void TestBackupAndPeriodPage::inspection_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("details");
    // Details of a file that could be read are expected in #1e3a8a, the text of a refusal in
    // #991b1b.
    QTest::addColumn<QString>("colour");
    QTest::newRow("full backup")
        << "backup"
        << "School: Lakeview Academy (Main Campus)\nSession: Term 1  \u2022  Academic Year "
           "2026\nActive Learners: 1  \u2022  Package: Full Encrypted School "
           "Backup\nCreated: *  \u2022  Password Required: Yes"
        << "#1e3a8a";
    // The kind comes from the file's header, not from its extension. The session shown is Term 2,
    // the package's target, although the school that wrote it is still in Term 1.
    QTest::newRow("package under a backup's name") << "package"
                                                   << "School: Lakeview Academy (Main Campus)\nSession: Term "
                                                      "2  \u2022  Academic Year 2026\nActive Learners: "
                                                      "1  \u2022  Package: Period-Closing Package\nCreated: "
                                                      "*  \u2022  Password Required: No (Orvanta Vault "
                                                      "Key)"
                                                   << "#1e3a8a";
    QTest::newRow("times and counts in display form")
        << "crafted"
        << "School: Lakeview Academy (Main Campus)\nSession: Term 1  \u2022  Academic Year "
           "2026\nActive Learners: 4,900  \u2022  Package: Full Encrypted School "
           "Backup\nCreated: "
            + displayDateTime(QDateTime(QDate(2026, 3, 11), QTime(10, 10)))
            + "  \u2022  Password Required: No (Orvanta Vault Key)"
        << "#1e3a8a";
    QTest::newRow("legacy file")
        << "legacy"
        << "School: Verified School (Main Campus)\nSession: \u2014  \u2022  Academic Year "
           "\u2014\nActive Learners: 0  \u2022  Package: Full Encrypted School "
           "Backup\nCreated: \u2014  \u2022  Password Required: Yes"
        << "#1e3a8a";
    QTest::newRow("foreign file")
        << "foreign"
        << "This file is not an encrypted Zelkora Code Orvanta backup (.orvbackup) and "
           "cannot be opened or imported here."
        << "#991b1b";
    QTest::newRow("edited header") << "edited"
                                   << "Unrecognized backup envelope header."
                                   << "#991b1b";
}

void TestBackupAndPeriodPage::inspection()
{
    QFETCH(QString, kind);
    QFETCH(QString, details);
    QFETCH(QString, colour);
    // The name and the one learner are what the backup and package rows expect to read back as
    // "Lakeview Academy" and "Active Learners: 1".
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
    insertLearner(QStringLiteral("A1"));
    // The same name for all kinds, so the extension cannot help the page tell them apart.
    const QString path = env->path(QStringLiteral("file.orvbackup"));
    if (kind == QLatin1String("backup")) {
        makeBackup(QStringLiteral("file.orvbackup"), QStringLiteral("pw"));
    } else if (kind == QLatin1String("package")) {
        makePackage(QStringLiteral("file.orvbackup"));
    } else if (kind == QLatin1String("crafted")) {
        // A header written by hand gives values a test school would not have, such as 4900
        // learners, which must show as 4,900. The payload is a single byte: inspecting a file
        // reads its header and does not need a database behind it.
        BackupHeader header;
        header.valid = true;
        header.packageKind = QStringLiteral("FULL_BACKUP");
        header.schoolName = QStringLiteral("Lakeview Academy");
        header.campusName = QStringLiteral("Main Campus");
        header.currentTerm = QStringLiteral("Term 1");
        header.academicYear = QStringLiteral("2026");
        header.studentCount = 4900;
        header.createdAt = QStringLiteral("2026-03-11T10:10:00");
        QVERIFY(SecurityUtils::writeEncryptedBackup("x", header, path, QString()));
    } else if (kind == QLatin1String("legacy")) {
        // The length is given because the literal contains zero bytes; built without it, the array
        // would end at the first one. Six characters and two zeros make 8.
        QVERIFY(writeBytes(path, QByteArray("ORVBK1\0\0", 8) + QByteArray(100, 'x')));
    } else if (kind == QLatin1String("foreign")) {
        // The opening 16 bytes of an ordinary SQLite database, its closing zero included. A bare
        // database file must be refused as foreign, even under a backup's extension.
        QVERIFY(writeBytes(path, QByteArray("SQLite format 3\0", 16) + QByteArray(100, 'x')));
    } else {
        makeBackup(QStringLiteral("file.orvbackup"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        bytes[12] = '['; // the header's JSON no longer is an object
        // readAll() has left the position at the end of the file. Without going back to the start,
        // the changed bytes would be appended after the intact ones and the header would still
        // read correctly.
        file.seek(0);
        file.write(bytes);
    }
    BackupAndPeriodPage page;
    prompts->choose(path);
    click(page, "chooseBackupButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Select Orvanta Backup"));
    QCOMPARE(textOf(page, "selectedFileLabel"), QStringLiteral("file.orvbackup"));
    auto *label = child<QLabel>(page, "fileDetails");
    // "*" stands for the creation time.
    QStringList pieces = details.split(QLatin1Char('*'));
    for (QString &piece : pieces)
        piece = QRegularExpression::escape(piece);
    // Each fixed piece is escaped and the star becomes ".+", so "Created: *" accepts whatever time
    // the file was written at. The pattern is anchored at both ends, so extra text in the label
    // fails too; a row without a star must match exactly.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(pieces.join(QStringLiteral(".+"))));
    QVERIFY2(expected.match(label->text()).hasMatch(), qPrintable(label->text()));
    QVERIFY(label->styleSheet().contains(QStringLiteral("color: ") + colour));
}

void TestBackupAndPeriodPage::inspectedFileCardIsReadableInEitherTheme_data()
{
    QTest::addColumn<bool>("backup");    // a backup's details, else a file refused
    QTest::addColumn<bool>("darkFirst"); // dark when inspected, else switched to dark after
    QTest::newRow("details, dark") << true << true;
    QTest::newRow("refusal, dark") << false << true;
    // In these rows the file is inspected in the light theme and the theme changes afterwards, so
    // the card has to be coloured again and not only when a file is chosen.
    QTest::newRow("details, theme switched after") << true << false;
    QTest::newRow("refusal, theme switched after") << false << false;
}

// The card that tells what a chosen file holds stayed light in the dark
// theme, under the theme's light text.
void TestBackupAndPeriodPage::inspectedFileCardIsReadableInEitherTheme()
{
    QFETCH(bool, backup);
    QFETCH(bool, darkFirst);
    const QString path = env->path(QStringLiteral("file.orvbackup"));
    if (backup)
        makeBackup(QStringLiteral("file.orvbackup"));
    else
        QVERIFY(writeBytes(path, QByteArray("SQLite format 3\0", 16) + QByteArray(100, 'x')));
    const bool wasDark = AppTheme::isDarkMode();
    // The theme is shared by the whole process and a failed check returns from the test early. The
    // guard puts it back on each way out.
    const auto back = qScopeGuard([wasDark] { AppTheme::setDarkMode(wasDark); });
    AppTheme::setDarkMode(darkFirst);
    BackupAndPeriodPage page;
    prompts->choose(path);
    click(page, "chooseBackupButton");
    if (!darkFirst) {
        AppTheme::setDarkMode(true);
        // Changing the theme does not by itself stand for a repaint of the page here; the refresh
        // is the step at which the card must take its dark colours while keeping the file's
        // details or refusal.
        page.refresh();
    }
    auto *card = child<QLabel>(page, "fileDetails");
    const QColor text = sheetColour(card->styleSheet(), QStringLiteral("color"));
    const QColor behind = sheetColour(card->styleSheet(), QStringLiteral("background"));
    QVERIFY(text.isValid() && behind.isValid());
    QVERIFY2(
        contrastRatio(text, behind) >= 4.5, qPrintable(text.name() + QStringLiteral(" on ") + behind.name()));
    // QColor's lightness runs from 0 to 255. Contrast alone would also accept dark text on a light
    // card, so this makes sure that the card itself is dark.
    QVERIFY2(behind.lightness() < 80, qPrintable(behind.name()));
}

void TestBackupAndPeriodPage::restoreIsForHeadRolesBeforeAnyDialog()
{
    // Signed in before the page is built, so the page meets this role from the start.
    signInAs(QStringLiteral("Bursar"));
    BackupAndPeriodPage page;
    // Selects the file without a picker and without a prompt. The single prompt counted below can
    // therefore only come from the restore button.
    page.openExternalFile(makeBackup(QStringLiteral("school.orvbackup")));
    prompts->accept();
    click(page, "restoreButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
    QVERIFY(prompts->last().text.contains(QStringLiteral("'Bursar'")));
}

void TestBackupAndPeriodPage::restoreReplacesTheSchoolOnlyWhenConfirmed()
{
    insertLearner(QStringLiteral("A1"));
    // Taken while the school has one learner; the second is added after. The number of learners
    // then shows which of the two states is open.
    const QString backup = makeBackup(QStringLiteral("school.orvbackup"), QStringLiteral("pw"));
    insertLearner(QStringLiteral("A2"));
    BackupAndPeriodPage page;
    // Another school in place of the open one is the store's to announce,
    // once, to the window and everyone else.
    QSignalSpy changed(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed);
    type(page, "restorePassword", QStringLiteral("pw"));

    // No file yet: the picker comes first; cancelling it ends the action.
    prompts->cancel();
    click(page, "restoreButton");
    QCOMPARE(prompts->last().kind, PromptKind::OpenFile);

    // The picker cancelled before left no file selected, so it comes up again here, and the
    // confirmation follows it.
    prompts->choose(backup).press(QMessageBox::No);
    click(page, "restoreButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Confirm School Restore"));
    QCOMPARE(learnerCount(), 2);

    // No file is chosen this time: the one picked before the refusal is still selected, so the
    // confirmation and the outcome message are the only prompts.
    prompts->press(QMessageBox::Yes).accept();
    click(page, "restoreButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    // The text names where the school as it was went: a safety backup of
    // this restore's own.
    const QString safety = DatabaseManager::instance().restoreSafetyBackupPath();
    // Only the start of the path is fixed, beside the school's own database. The part after the
    // dash differs, so that one restore does not overwrite the safety backup of another.
    QVERIFY2(
        safety.startsWith(DatabaseManager::instance().dbPath() + QStringLiteral(".auto_prerestore_safety-")),
        qPrintable(safety));
    QVERIFY(QFileInfo::exists(safety));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Successfully restored encrypted backup:\n") + backup
            + QStringLiteral("\n\nThe school as it was before the restore was saved as the safety backup:\n")
            + safety);
    // Back to one learner: A2 was added after the backup and went with the school it belonged to.
    QCOMPARE(learnerCount(), 1);
    QCOMPARE(announced(changed), QList<OpenSchoolChange>{OpenSchoolChange::Restored});
    QVERIFY(child<QLineEdit>(page, "restorePassword")->text().isEmpty());

    // A wrong password: the store's own text, the field kept.
    type(page, "restorePassword", QStringLiteral("wrong"));
    prompts->press(QMessageBox::Yes).accept();
    click(page, "restoreButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Restore Failed"));
    QVERIFY(!prompts->last().text.isEmpty());
    QCOMPARE(child<QLineEdit>(page, "restorePassword")->text(), QStringLiteral("wrong"));
    // Still the single announcement of the successful restore. A failed one leaves the open school
    // in place and must not tell the window that it changed.
    QCOMPARE(announced(changed), QList<OpenSchoolChange>{OpenSchoolChange::Restored});
}

// A sandbox another program still has open is left all the same, but its
// file (the client's whole school) stays: the page says so, where and until
// when, on the page itself; a leave with nothing holding it says nothing.
void TestBackupAndPeriodPage::sandboxOpensAndLeaves_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("nothing holds the sandbox") << false;
    QTest::newRow("another program holds the sandbox's file") << true;
}

void TestBackupAndPeriodPage::sandboxOpensAndLeaves()
{
    QFETCH(bool, held);
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Client School"));
    BackupAndPeriodPage page;
    // Another school in place of the open one is the store's to announce,
    // once, to the window and everyone else.
    QSignalSpy changed(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed);
    // The backup is made from the open school itself, which here plays the client's. Opening it as
    // a sandbox therefore shows the same name, and it is the store's state that tells the two
    // apart.
    page.openExternalFile(makeBackup(QStringLiteral("client.orvbackup")));
    prompts->accept();
    click(page, "openSandboxButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Consultant Sandbox Opened"));
    QVERIFY(DatabaseManager::instance().isSandboxActive());
    QVERIFY(child<QFrame>(page, "sandboxBanner")->isVisibleTo(&page));
    const QString label = DatabaseManager::instance().sandboxLabel();
    QVERIFY(!label.isEmpty());
    QVERIFY(textOf(page, "sandboxBannerText").contains(QStringLiteral("client backup: ") + label));
    QCOMPARE(announced(changed), QList<OpenSchoolChange>{OpenSchoolChange::SandboxEntered});
    // Has to be read while the sandbox is open. After leaving, dbPath() names the school's own
    // database again, and the file to look for would be lost.
    const QString sandboxFile = DatabaseManager::instance().dbPath();

    // A script that opened the sandbox and sits at its prompt.
    QProcess holder;
    // Closing the input ends the script's read, so it finishes by itself; after 30 seconds it is
    // killed. Declared after the process, the guard runs before the process object is destroyed,
    // also when a check returns early.
    const auto endHolder = qScopeGuard([&holder] {
        holder.closeWriteChannel();
        if (!holder.waitForFinished(30000))
            holder.kill();
    });
    if (held) {
        // The script opens the database, prints a word and then blocks on its input, keeping its
        // connection. The flush matters: output to a pipe is buffered, and the word would
        // otherwise not arrive while the script waits.
        holder.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral(
                    "import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\nprint('ready',flush=True)\n"
                    "sys.stdin.read()"),
                sandboxFile});
        QVERIFY(holder.waitForStarted());
        // Waits for the script's word, not just for the process to start. Leaving earlier could
        // find the file not yet held, and the held row would then test nothing.
        QVERIFY(holder.waitForReadyRead(30000));
    }
    const int asked = prompts->count();
    click(page, "exitSandboxButton");
    QVERIFY(!DatabaseManager::instance().isSandboxActive());
    QVERIFY(!child<QFrame>(page, "sandboxBanner")->isVisibleTo(&page));
    QCOMPARE(announced(changed),
        (QList<OpenSchoolChange>{OpenSchoolChange::SandboxEntered, OpenSchoolChange::SandboxLeft}));
    // Nothing more is asked either way: the page tells.
    QCOMPARE(prompts->count(), asked);
    // (Under load the program's own late check may still hold it: then the
    // page says so all the same.)
    if (held)
        QVERIFY(QFile::exists(sandboxFile));
    // Tied to the file and not to the row: the note must be visible exactly when the sandbox's
    // file is still there, whatever kept it.
    QCOMPARE(child<QLabel>(page, "sandboxLeftBehindNote")->isVisibleTo(&page), QFile::exists(sandboxFile));
    if (!held)
        return;
    const QString note = textOf(page, "sandboxLeftBehindNote");
    // Named once, with where it stays and until when.
    QVERIFY2(note.count(QDir::toNativeSeparators(sandboxFile)) == 1
            && note.contains(QStringLiteral("process %1").arg(holder.processId()))
            && note.contains(QStringLiteral("stays on this computer until")),
        qPrintable(note));
}

void TestBackupAndPeriodPage::olderFileIsDecidedWithTheWindowTold_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("done");
    QTest::newRow("restore") << "restoreButton"
                             << "Restore Complete";
    QTest::newRow("sandbox") << "openSandboxButton"
                             << "Consultant Sandbox Opened";
}

// A school file from before each account kept whether it must choose a
// password: the key derivations that decide it run off the window's thread,
// which meanwhile shows what it waits for and goes on handling what it is
// sent, and the closing message says what was decided.
void TestBackupAndPeriodPage::olderFileIsDecidedWithTheWindowTold()
{
    QFETCH(QString, button);
    QFETCH(QString, done);
    // The account's hash is made by the same function the program uses, with a fixed salt and 1000
    // rounds. The row says nothing about whether a new password is due; that has to be found out
    // from the hash.
    execOrFail(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                              "active, created_at) VALUES ('mwalimu', 'Mwalimu', 'Teacher', 'pbkdf2_v1', ?, "
                              "1, '2026-01-05T08:00:00')"),
        {SecurityUtils::hashPassword(QStringLiteral("pintolu904"), QByteArray(16, 's'), 1000)});
    // Dropping the column gives the school the shape of an older file. It has to happen before the
    // backup is made, so that the backup carries the older shape.
    execOrFail(QStringLiteral("ALTER TABLE users DROP COLUMN must_change_password"));
    BackupAndPeriodPage page;
    page.openExternalFile(makeBackup(QStringLiteral("older.orvbackup")));

    // What the box says at each step, read by a timer the replacement lets
    // run (it touches no school).
    QStringList told;
    QTimer watch;
    // Registers the timer as one that may go on firing while a school is being replaced. Without
    // it the box's text could not be read at the moments that matter here.
    SchoolReplacement::keepRunning(&watch);
    QObject::connect(&watch, &QTimer::timeout, &page, [&told] {
        // Finds the notice among the top-level windows by type, object name and visibility, and
        // keeps each text once, so the list holds the steps in the order they were shown.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QProgressDialog *>(widget);
            if (box && box->objectName() == QLatin1String(BusyNotice::kObjectName) && box->isVisible()
                && !told.contains(box->labelText()))
                told.append(box->labelText());
        }
    });
    // A zero interval fires on each pass of the event loop, so even a text shown briefly is seen,
    // provided the loop keeps running. This makes the test fail if the work blocks the window's
    // thread.
    watch.start(0);
    // Restoring asks for confirmation first and opening the sandbox does not, so one more answer
    // is queued for that row. The outcome message is common to both.
    if (button == QLatin1String("restoreButton"))
        prompts->press(QMessageBox::Yes);
    prompts->accept();
    click(page, button.toLatin1().constData());
    watch.stop();
    QVERIFY2(told.contains(QStringLiteral(
                 "Checking which accounts of this older school file must choose a new password\u2026")),
        qPrintable(told.join(QLatin1Char('|'))));
    QCOMPARE(prompts->last().title, done);
    QVERIFY2(
        prompts->last().text.contains(QStringLiteral(
            "1 account(s) still on a first sign-in password must choose their own at the next sign-in.")),
        qPrintable(prompts->last().text));
    // Reads the database that is open after the replacement: the column dropped above is back, and
    // the account is marked as having to choose a password.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT must_change_password FROM users WHERE username = 'mwalimu'")).toInt(),
        1);
}

void TestBackupAndPeriodPage::closingNeedsTheSafetyBackupDialog()
{
    BackupAndPeriodPage page;
    QSignalSpy changed(&page, &BackupAndPeriodPage::dataRestoredOrChanged);
    // Blanks alone count as no year. The attempt stops at its message, before the closing
    // question.
    type(page, "targetYear", QStringLiteral("   "));
    prompts->accept();
    click(page, "closePeriodButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Target Year Required"));

    child<QComboBox>(page, "targetTerm")->setCurrentText(QStringLiteral("Term 3"));
    // The blanks around the year are trimmed: the suggested name below reads Term3_2026 with no
    // gaps. Going from Term 1 straight to Term 3 is allowed.
    type(page, "targetYear", QStringLiteral(" 2026 "));
    // Yes to the question, then the save dialog is cancelled. Without a safety backup the closing
    // must not go on, so the term is checked to be still Term 1.
    prompts->press(QMessageBox::Yes).cancel();
    click(page, "closePeriodButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Save Automatic Pre-Close Safety Backup"));
    QCOMPARE(prompts->last().directory, QStringLiteral("SafetyBackup_Before_Term3_2026.orvbackup"));
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));

    const QString safety = env->path(QStringLiteral("safety.orvbackup"));
    prompts->press(QMessageBox::Yes).choose(safety).accept();
    click(page, "closePeriodButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Period Closed Successfully"));
    QVERIFY(
        prompts->last().text.startsWith(QStringLiteral("Session updated to Term 3 (2026).\n\n\u2022 Safety "
                                                       "backup saved: ")
            + safety));
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 3"));
    QVERIFY(QFile::exists(safety));
    // One signal over the three attempts: the missing year and the cancelled backup changed
    // nothing and must not have announced a change.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(textOf(page, "sessionLine"),
        QStringLiteral("Current School Session: Term 3  \u2022  Academic Year 2026"));
}

// Return on a save dialog once closed the term: the closing is asked about
// first, leaning to No, and its result names the fee lines it carried over.
void TestBackupAndPeriodPage::closingAsksFirstAndSaysWhatItDid()
{
    insertLearner(QStringLiteral("A1"));
    // Read back from the learner just inserted, so the fee lines are for that learner's grade.
    // With another grade the closing would have nobody to invoice.
    const QString grade = scalarOf(QStringLiteral("SELECT grade_level FROM students LIMIT 1")).toString();
    for (const char *votehead : {"Tuition", "Lunch"}) {
        FeeStructureRecord item;
        item.gradeLevel = grade;
        item.term = QStringLiteral("Term 1");
        item.academicYear = QStringLiteral("2026");
        item.votehead = QString::fromLatin1(votehead);
        item.amount = 1000;
        QVERIFY(DatabaseManager::instance().addFeeStructureItem(item));
    }
    // Counts afresh on each call: 0 after the answer No, and 2 once the closing has copied Tuition
    // and Lunch into the new term.
    const auto termTwoLines = [] {
        return scalarOf(QStringLiteral("SELECT COUNT(*) FROM fee_structures WHERE term = 'Term 2'")).toInt();
    };
    BackupAndPeriodPage page;
    child<QComboBox>(page, "targetTerm")->setCurrentText(QStringLiteral("Term 2"));
    type(page, "targetYear", QStringLiteral("2026"));
    QVERIFY(child<QCheckBox>(page, "invoiceOption")->isChecked());

    prompts->press(QMessageBox::No);
    click(page, "closePeriodButton");
    QCOMPARE(prompts->count(), 1);
    const PromptRequest asked = prompts->last();
    QCOMPARE(asked.title, QStringLiteral("Close Term or Academic Year"));
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    for (const QString &named : {QStringLiteral("Close Term 1 2026 and move the school to Term 2 2026?"),
             QStringLiteral("Term 1 2026 is closed"),
             QStringLiteral("The fee lines of Term 1 2026 are copied to Term 2 2026"),
             QStringLiteral("A safety backup")})
        QVERIFY2(asked.text.contains(named), qPrintable(asked.text));
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));
    QCOMPARE(termTwoLines(), 0);

    const QString safety = env->path(QStringLiteral("safety.orvbackup"));
    prompts->press(QMessageBox::Yes).choose(safety).accept();
    click(page, "closePeriodButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Period Closed Successfully"));
    // Two fee lines but one learner: the copy counts lines and gives 2, while the invoices are
    // counted per learner and give 1.
    for (const QString &named : {QStringLiteral("\u2022 Term closed: Term 1 2026"),
             QStringLiteral("\u2022 Fee lines copied from Term 1 2026 to Term 2 2026: 2"),
             QStringLiteral("\u2022 New-term invoices generated: 1")})
        QVERIFY2(prompts->last().text.contains(named), qPrintable(prompts->last().text));
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 2"));
    QCOMPARE(termTwoLines(), 2);
}

void TestBackupAndPeriodPage::closingPackageRoundTrip()
{
    execOrFail(QStringLiteral("DELETE FROM school_settings WHERE key = 'school_name'"));
    BackupAndPeriodPage page;
    QSignalSpy changed(&page, &BackupAndPeriodPage::dataRestoredOrChanged);
    // Typed once and kept through the cancelled export that follows, so the second export is
    // protected by it. Applying the package later asks for this password.
    type(page, "protectionPassword", QStringLiteral("pw"));
    prompts->cancel();
    click(page, "exportPackageButton");
    // With no school name the package is called "School", while a backup in the same case is
    // called "Orvanta".
    QCOMPARE(prompts->last().directory, QStringLiteral("School_Close_Term2_2026.orvclose"));
    // A package names its school, and applies only to it.
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
    // The extension is in capitals, so the export and the later applying must both take it without
    // regard to case.
    const QString package = env->path(QStringLiteral("close.ORVCLOSE"));
    prompts->choose(package).accept();
    click(page, "exportPackageButton");
    // The second request of the script: the first was the cancelled save, this is the save that
    // went through, and the last is the outcome message.
    QCOMPARE(prompts->requests()[1].directory, QStringLiteral("Lakeview_Academy_Close_Term2_2026.orvclose"));
    QCOMPARE(prompts->last().title, QStringLiteral("Period-Closing Package Exported"));
    // Exporting writes a file and leaves the school as it is, so no change is announced and the
    // term stays.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));

    // A full backup under a package's name is refused.
    const QString backup = makeBackup(QStringLiteral("backup.orvclose"));
    prompts->choose(backup).accept();
    click(page, "applyPackageButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Invalid Package"));

    // The protected package asks its password; cancelling changes nothing.
    prompts->choose(package).cancel();
    click(page, "applyPackageButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Package Password"));
    QCOMPARE(prompts->last().echoMode, QLineEdit::Password);
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));

    // Applying is asked about once the package is read, naming what it does;
    // No changes nothing and reports no error.
    prompts->choose(package).choose(QStringLiteral("pw")).press(QMessageBox::No);
    click(page, "applyPackageButton");
    const PromptRequest asked = prompts->last();
    QCOMPARE(asked.title, QStringLiteral("Apply Closing Package"));
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    for (const QString &step : {QStringLiteral("move the school from Term 1 2026 to Term 2 2026?"),
             QStringLiteral("safety backup of the school is saved first"),
             QStringLiteral("fee items, classes, subjects and report settings are merged"),
             QStringLiteral("Every active learner of a grade with fee lines for Term 2 2026 is invoiced; "
                            "learners left unbilled are named after")})
        QVERIFY2(asked.text.contains(step), qPrintable(asked.text));
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));
    QCOMPARE(changed.count(), 0);

    // The four prompts in order: the file, its password, the question answered Yes, and the
    // outcome message.
    prompts->choose(package).choose(QStringLiteral("pw")).press(QMessageBox::Yes).accept();
    click(page, "applyPackageButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Period-Closing Package Applied"));
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 2"));
    QCOMPARE(changed.count(), 1);
}

void TestBackupAndPeriodPage::handedOverPackageIsConfirmedOnceByTheWindow()
{
    // The name is set before the package is written, because the package records it and is
    // compared with the open school when applied.
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
    const QString package = makePackage(QStringLiteral("close.orvclose"));
    DatabaseManager::instance().setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    // The hooks are shared by the process and have to be set before the window is built. They are
    // reset after the window's block has ended, so it does not outlive them.
    MainWindow::hooks().createPages = createProgramPages;
    {
        MainWindow window;
        prompts->press(QMessageBox::Yes).accept();
        window.handleExternalActivation(package);
        // Page 15 is the backup and period page: the window has to turn to it by itself before the
        // package is applied.
        QCOMPARE(window.currentPageIndex(), 15);
        // One question and one outcome. A second confirmation, by the window and again by the
        // page, would show up here as a third prompt.
        QCOMPARE(prompts->count(), 2);
        QCOMPARE(prompts->requests()[0].title, QStringLiteral("Apply Closing Package"));
        QCOMPARE(prompts->last().title, QStringLiteral("Period-Closing Package Applied"));
    }
    MainWindow::resetHooks();
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 2"));
}

void TestBackupAndPeriodPage::backupOfAnotherSchoolIsRestoredOnlyWhenConfirmed()
{
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
    insertLearner(QStringLiteral("A1"));
    // One database plays both schools: the backup is taken under the name Lakeview Academy, and
    // then the open school is renamed Hillside School and given a second learner.
    const QString backup = makeBackup(QStringLiteral("lakeview.orvbackup"));
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Hillside School"));
    insertLearner(QStringLiteral("A2"));
    BackupAndPeriodPage page;
    page.openExternalFile(backup);

    // The question names both schools and leans to No.
    prompts->press(QMessageBox::No);
    click(page, "restoreButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title, QStringLiteral("Backup of Another School"));
    QVERIFY(prompts->last().text.startsWith(
        QStringLiteral("This backup belongs to Lakeview Academy, but this computer holds Hillside School.")));
    QCOMPARE(prompts->last().defaultButton, QMessageBox::No);
    QCOMPARE(learnerCount(), 2);

    // Two questions are answered, the one about another school and the ordinary confirmation,
    // before the outcome message.
    prompts->press(QMessageBox::Yes).press(QMessageBox::Yes).accept();
    click(page, "restoreButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    QCOMPARE(learnerCount(), 1);
    QCOMPARE(setting(QStringLiteral("school_name")), QStringLiteral("Lakeview Academy"));
}

// A header naming this school over another school's database once restored
// without a question: the restore reads the name inside and the page asks
// then.
void TestBackupAndPeriodPage::headerNamingThisSchoolOverAnotherSchoolIsAskedAbout()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
    insertLearner(QStringLiteral("A1"));
    const QString made = makeBackup(QStringLiteral("lakeview.orvbackup"));
    QByteArray payload;
    BackupHeader header;
    QString error;
    // Opens the backup to get its payload and header apart. It was made without a password, hence
    // the empty one here.
    QVERIFY2(SecurityUtils::decryptBackup(made, QString(), &payload, &header, &error), qPrintable(error));
    // Only the name in the header changes; the payload is still the database of Lakeview Academy.
    // The open school is renamed to match the header below, so the header alone gives no cause for
    // a question.
    header.schoolName = QStringLiteral("Hillside School");
    const QString backup = env->path(QStringLiteral("relabelled.orvbackup"));
    QVERIFY(SecurityUtils::writeEncryptedBackup(payload, header, backup, QString(), &error));
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Hillside School"));
    insertLearner(QStringLiteral("A2"));
    BackupAndPeriodPage page;
    page.openExternalFile(backup);

    // No: nothing restored, and no failure reported either.
    prompts->press(QMessageBox::Yes).press(QMessageBox::No);
    click(page, "restoreButton");
    // The order differs from a backup whose header already names another school: the ordinary
    // confirmation comes first, and the question about the other school follows once the database
    // inside has been read.
    QCOMPARE(prompts->count(), 2);
    QCOMPARE(prompts->requests().at(0).title, QStringLiteral("Confirm School Restore"));
    QCOMPARE(prompts->last().title, QStringLiteral("Backup of Another School"));
    QVERIFY2(prompts->last().text.startsWith(QStringLiteral(
                 "This backup belongs to Lakeview Academy, but this computer holds Hillside School.")),
        qPrintable(prompts->last().text));
    QCOMPARE(learnerCount(), 2);

    prompts->press(QMessageBox::Yes).press(QMessageBox::Yes).accept();
    click(page, "restoreButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
    QCOMPARE(learnerCount(), 1);
    QCOMPARE(setting(QStringLiteral("school_name")), QStringLiteral("Lakeview Academy"));
}

void TestBackupAndPeriodPage::leavingAChangedSandboxAsksAndOffersTheExport()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Client School"));
    BackupAndPeriodPage page;
    page.openExternalFile(makeBackup(QStringLiteral("client.orvbackup")));
    prompts->accept();
    click(page, "openSandboxButton");
    QVERIFY(db.isSandboxActive());
    const QString sandboxFile = db.dbPath();
    // Written into the sandbox, since that is the school now open. This row is the unsaved work
    // that makes leaving ask.
    insertLearner(QStringLiteral("WORK-1"));

    // Cancel (the default) keeps the sandbox and its work.
    prompts->press(QMessageBox::Cancel);
    click(page, "exitSandboxButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Leave Consultant Sandbox"));
    QCOMPARE(prompts->last().defaultButton, QMessageBox::Cancel);
    QVERIFY(db.isSandboxActive());

    // The export offered first: a cancelled save keeps the sandbox too.
    prompts->press(QMessageBox::Save).cancel();
    click(page, "exitSandboxButton");
    QCOMPARE(prompts->last().kind, PromptKind::SaveFile);
    QVERIFY(db.isSandboxActive());

    const QString package = env->path(QStringLiteral("client-close.orvclose"));
    // Save, the path and the outcome message. Leaving follows by itself once the export has
    // succeeded, without a second question.
    prompts->press(QMessageBox::Save).choose(package).accept();
    click(page, "exitSandboxButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Period-Closing Package Exported"));
    QVERIFY(QFile::exists(package));
    QVERIFY(!db.isSandboxActive());
    // Gone, or (under load the program's own late check may still hold it)
    // kept and said on the page, where and until when.
    QCOMPARE(child<QLabel>(page, "sandboxLeftBehindNote")->isVisibleTo(&page), QFile::exists(sandboxFile));
    if (QFile::exists(sandboxFile))
        QVERIFY2(textOf(page, "sandboxLeftBehindNote").contains(QDir::toNativeSeparators(sandboxFile)),
            qPrintable(textOf(page, "sandboxLeftBehindNote")));

    // Leaving a sandbox without changes asks nothing.
    prompts->accept();
    // The client's file is still selected from before, so the sandbox opens again with no picker
    // and the one answer queued is for the outcome message.
    click(page, "openSandboxButton");
    QVERIFY(db.isSandboxActive());
    const int asked = prompts->count();
    click(page, "exitSandboxButton");
    QCOMPARE(prompts->count(), asked);
    QVERIFY(!db.isSandboxActive());
}

void TestBackupAndPeriodPage::periodActionsAreForHeadRoles()
{
    DatabaseManager::instance().setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
    // Written through the store while the fixture's own account is still signed in, so the role
    // tested below plays no part in making the file.
    const QString package = makePackage(QStringLiteral("close.orvclose"));
    signInAs(QStringLiteral("Bursar"));
    BackupAndPeriodPage page;
    page.show();
    for (const char *name :
        {"openSandboxButton", "closePeriodButton", "exportPackageButton", "applyPackageButton"})
        QVERIFY2(!child<QPushButton>(page, name)->isVisibleTo(&page), name);
    // Making a backup stays open to this role. Only the actions on the period and the sandbox are
    // hidden, with a note to say so and the form's fields disabled.
    QVERIFY(child<QPushButton>(page, "createBackupButton")->isVisibleTo(&page));
    QVERIFY(child<QLabel>(page, "periodRightsNote")->isVisibleTo(&page));
    QVERIFY(!child<QLineEdit>(page, "targetYear")->isEnabled());

    // A package handed over by a link or the desktop is refused before any
    // dialog of its own.
    prompts->accept();
    page.openExternalFile(package);
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));
}

void TestBackupAndPeriodPage::closingThatBilledNothingSaysWhyAndOffersTheBilling()
{
    // One learner and no fee lines at all: the closing has nothing to copy into Term 2, so the
    // ticked invoicing cannot bill anybody.
    insertLearner(QStringLiteral("A1"));
    BackupAndPeriodPage page;
    page.show();
    QVERIFY(!child<QFrame>(page, "billingDue")->isVisibleTo(&page));
    child<QComboBox>(page, "targetTerm")->setCurrentText(QStringLiteral("Term 2"));
    type(page, "targetYear", QStringLiteral("2026"));
    QVERIFY(child<QCheckBox>(page, "invoiceOption")->isChecked());
    prompts->press(QMessageBox::Yes).choose(env->path(QStringLiteral("safety.orvbackup"))).accept();
    click(page, "closePeriodButton");
    // The learner left unbilled is no plain success.
    QCOMPARE(prompts->last().title, QStringLiteral("Period Closed: Learners Need Attention"));
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QVERIFY2(
        prompts->last().text.contains(QStringLiteral("No invoices were made: Term 2 2026 has no fee items")),
        qPrintable(prompts->last().text));
    QVERIFY(child<QFrame>(page, "billingDue")->isVisibleTo(&page));
    QVERIFY(textOf(page, "billingDueText")
                .startsWith(QStringLiteral(
                    "Term 2 2026 was closed, but its fee invoices have not been generated yet.")));

    // Adds the missing fee line for the term just entered and the learner's own grade. One learner
    // can now be billed, which gives the "1" expected below.
    FeeStructureRecord item;
    item.gradeLevel = scalarOf(QStringLiteral("SELECT grade_level FROM students LIMIT 1")).toString();
    item.term = QStringLiteral("Term 2");
    item.academicYear = QStringLiteral("2026");
    item.votehead = QStringLiteral("Tuition");
    item.amount = 4000;
    QVERIFY(DatabaseManager::instance().addFeeStructureItem(item));
    prompts->accept();
    click(page, "billClosedTermButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Term Billed"));
    QCOMPARE(prompts->last().text, QStringLiteral("Invoices generated for Term 2 2026: 1."));
    // The notice goes as soon as the term is billed, with no refresh called by the test.
    QVERIFY(!child<QFrame>(page, "billingDue")->isVisibleTo(&page));
}

void TestBackupAndPeriodPage::closingOutOfOrderIsRefusedBeforeItsQuestion_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("year");
    // The school starts in Term 1 of 2026, so Term 3 of 2025 lies behind it. The next row aims at
    // the very term it is on, and the last at a year that is no number.
    QTest::newRow("back into the year before") << "Term 3"
                                               << "2025";
    QTest::newRow("into the term the school is on") << "Term 1"
                                                    << "2026";
    QTest::newRow("into a year that is not a year") << "Term 2"
                                                    << "abc";
}

// The form's year is free text: a closing backwards, or into a year that is
// not a year, is refused in the store's words before anything is asked or a
// safety backup saved.
void TestBackupAndPeriodPage::closingOutOfOrderIsRefusedBeforeItsQuestion()
{
    QFETCH(QString, term);
    QFETCH(QString, year);
    BackupAndPeriodPage page;
    child<QComboBox>(page, "targetTerm")->setCurrentText(term);
    type(page, "targetYear", year);
    prompts->accept();
    click(page, "closePeriodButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title, QStringLiteral("Cannot Close the Term"));
    // The expected words are fetched from the store with the same target, so this test does not
    // keep a copy of them.
    PeriodCloseRequest request;
    request.targetTerm = term;
    request.targetYear = year;
    const QString refusal = DatabaseManager::instance().periodCloseRefusal(request);
    // Without this check an empty refusal would equal an empty message, and the comparison after
    // it would pass while telling the user nothing.
    QVERIFY(!refusal.isEmpty());
    QCOMPARE(prompts->last().text, refusal);
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 1"));
    QCOMPARE(setting(QStringLiteral("academic_year")), QStringLiteral("2026"));
}

// Learners promoted into a grade and stream with no class are named in the
// question; the closing then says how many landed outside any class.
void TestBackupAndPeriodPage::closingQuestionNamesLearnersLandingOutsideAnyClass()
{
    // Grade 7 (JSS) is promoted to Grade 8 (JSS), for which this test creates no class. The stream
    // East in the expected text is not passed here; it comes with the helper's learner.
    QVERIFY(insertLearner(
        QStringLiteral("A1"), QStringLiteral("Baraka Mwangi"), QStringLiteral("Grade 7 (JSS)")));
    BackupAndPeriodPage page;
    child<QComboBox>(page, "targetTerm")->setCurrentText(QStringLiteral("Term 2"));
    type(page, "targetYear", QStringLiteral("2026"));
    // Ticked by hand, because moving from Term 1 to Term 2 does not propose promotion.
    child<QCheckBox>(page, "promoteOption")->setChecked(true);
    // Invoicing is switched off so that the "Learners Need Attention" title below can come from
    // the missing class alone, not from learners left unbilled.
    child<QCheckBox>(page, "invoiceOption")->setChecked(false);
    prompts->press(QMessageBox::No);
    click(page, "closePeriodButton");
    QCOMPARE(prompts->count(), 1);
    QVERIFY2(prompts->last().text.contains(QStringLiteral(
                 "Before you close:\n\u2022 Promoted into a grade and stream with no class, so no "
                 "class list or register will show them (1): Baraka Mwangi (A1, to Grade 8 (JSS) "
                 "East).")),
        qPrintable(prompts->last().text));

    prompts->press(QMessageBox::Yes).choose(env->path(QStringLiteral("safety.orvbackup"))).accept();
    click(page, "closePeriodButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Period Closed: Learners Need Attention"));
    QVERIFY2(
        prompts->last().text.contains(QStringLiteral("1 learner is now in a grade and stream with no class")),
        qPrintable(prompts->last().text));
    QCOMPARE(setting(QStringLiteral("current_term")), QStringLiteral("Term 2"));
}

void TestBackupAndPeriodPage::anotherSchoolOpenAsksForASignInOfThatSchool_data()
{
    QTest::addColumn<QString>("entry");   // "backup page", "settings" or "sandbox left"
    // The 400 in some rows keeps the window's event loop running under the open box, long enough
    // for a sign-in queued too early to appear over it.
    QTest::addColumn<int>("boxReadMs");   // how long the outcome box stays open
    QTest::addColumn<QString>("account"); // who signs in; empty: the sign-in is left
    QTest::newRow("backup page restore, signed in") << "backup page" << 0 << QStringLiteral("lakehead");
    QTest::newRow("backup page restore, box read first, signed in")
        << "backup page" << 400 << QStringLiteral("lakehead");
    QTest::newRow("backup page restore, sign-in left") << "backup page" << 0 << QString();
    QTest::newRow("settings restore, signed in") << "settings" << 0 << QStringLiteral("lakehead");
    QTest::newRow("settings restore, box read first, signed in")
        << "settings" << 400 << QStringLiteral("lakehead");
    QTest::newRow("settings restore, sign-in left") << "settings" << 400 << QString();
    QTest::newRow("sandbox left, signed in") << "sandbox left" << 0 << QStringLiteral("hillhead");
}

// A restore of another school's backup kept the window signed in as an
// account of the school before, and the entries that followed were written
// under it: the window signs out at once and asks for an account of the
// school now open. The sign-in once opened inside the loop of the "Restore
// Complete" box, over it; another user's sign-in then took down the page
// that owned the box, and the box was deleted twice (a crash): the sign-in
// is asked only once the box is answered.
void TestBackupAndPeriodPage::anotherSchoolOpenAsksForASignInOfThatSchool()
{
    QFETCH(QString, entry);
    QFETCH(int, boxReadMs);
    QFETCH(QString, account);
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy"));
    // Added before the backup is made, so it exists in Lakeview's file. It is then deleted from
    // the open school, and signing in with it can succeed only once the backup is in place.
    QVERIFY(addAccount(QStringLiteral("lakehead"), QStringLiteral("S3cure pass"), QStringLiteral("Principal"),
        QStringLiteral("Lake Head")));
    // Both schools are set up: the sign-in meets no setup wizard.
    db.setSetting(QStringLiteral("setup_completed"), QStringLiteral("1"));
    const QString backup = makeBackup(QStringLiteral("lakeview.orvbackup"));
    // The other school's accounts, but the one signed in at the window: the
    // store refuses an account with no row (removed, as at another desk).
    execOrFail(QStringLiteral("DELETE FROM users WHERE id <> ?"), {db.currentUser().id});
    // Exists only in the school called Hillside, the one returned to after the sandbox. The two
    // account names therefore tell which school's users the sign-in accepts.
    QVERIFY(addAccount(QStringLiteral("hillhead"), QStringLiteral("S3cure pass"), QStringLiteral("Principal"),
        QStringLiteral("Hill Head")));
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Hillside School"));
    MainWindow::hooks().createPages = createProgramPages;
    {
        MainWindow window;
        bool boxOpen = false;
        bool askedOverTheBox = false;
        bool asked = false;
        // Set up before the actions below, because the sign-in is modal and would wait without end
        // if nothing were ready to answer it.
        test::whenModal<LoginDialog>([&](LoginDialog *dialog) {
            asked = true;
            // Collected with "or" over repeated openings, so one sign-in over the box is
            // remembered even if a later one is in order. The result is checked at the end,
            // outside the dialog's loop.
            askedOverTheBox = askedOverTheBox || boxOpen || Prompt::isOpen();
            if (account.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText(account);
            dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))
                ->setText(QStringLiteral("S3cure pass"));
            QTest::mouseClick(
                dialog->findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
        });
        // The outcome box, read for a while: the window's loop runs meanwhile.
        const auto readTheBox = [&](const PromptRequest &) {
            boxOpen = true;
            QTest::qWait(boxReadMs);
            boxOpen = false;
        };
        // Becomes null when the page is destroyed, which lets the test see the page go without
        // touching it. It stays null in the sandbox case, where no owner is followed.
        QPointer<QWidget> owner;
        if (entry == QLatin1String("backup page")) {
            QVERIFY(window.switchToPage(15));
            auto *page = qobject_cast<BackupAndPeriodPage *>(window.pageWidget(15));
            QVERIFY(page);
            owner = page;
            page->openExternalFile(backup);
            // Yes to both questions about the restore; the outcome message is then held open by
            // the function above instead of being answered at once.
            prompts->press(QMessageBox::Yes).press(QMessageBox::Yes).act(readTheBox);
            click(*page, "restoreButton");
            QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
        } else if (entry == QLatin1String("settings")) {
            QVERIFY(window.switchToPage(10));
            QWidget *page = window.pageWidget(10);
            QVERIFY(page);
            owner = page;
            // The settings page has a longer way to the same restore: the file, two confirmations,
            // and one more prompt answered with an empty text before the outcome message.
            prompts->choose(backup)
                .press(QMessageBox::Yes)
                .press(QMessageBox::Yes)
                .choose(QString())
                .act(readTheBox);
            QTest::mouseClick(
                page->findChild<QPushButton *>(QStringLiteral("restoreBackupButton")), Qt::LeftButton);
            QCOMPARE(prompts->last().title, QStringLiteral("Restore Complete"));
        } else {
            QVERIFY(window.switchToPage(15));
            auto *page = qobject_cast<BackupAndPeriodPage *>(window.pageWidget(15));
            QVERIFY(page);
            page->openExternalFile(backup);
            prompts->accept();
            click(*page, "openSandboxButton");
            QVERIFY(db.isSandboxActive());
            // The consultant goes on working in the client's school.
            QCOMPARE(db.currentUser().username, QStringLiteral("grace"));
            // Leaving brings back the school called Hillside, so the user is signed out and an
            // account of that school is asked for.
            click(*page, "exitSandboxButton");
            QVERIFY(!db.isSandboxActive());
        }
        QStringList titles;
        for (const PromptRequest &request : prompts->requests())
            titles << request.title;
        // A prompt that the script had no answer for would make the checks below misleading. The
        // titles of all requests are listed in the message to show where it came in.
        QVERIFY2(prompts->unexpected() == 0, qPrintable(titles.join(QStringLiteral(" | "))));
        // Nobody of the school before is signed in any longer, before any
        // other step can write.
        QCOMPARE(db.currentUser().username, QString());
        // The sign-in is opened from the window's event loop after the click has returned, so it
        // has to be waited for.
        QTRY_VERIFY(asked);
        QVERIFY2(!askedOverTheBox, "the sign-in opened while the outcome box was still open");
        // When the sign-in was left, the account is empty and so must be the current user: giving
        // up does not bring back the account of the school before.
        QCOMPARE(db.currentUser().username, account);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("profileNameLabel"))->text(),
            account.isEmpty()
                ? QStringLiteral("Not signed in")
                : QString::fromLatin1(entry != QLatin1String("sandbox left") ? "Lake Head" : "Hill Head"));
        // Another user meets the pages built afresh; the page that owned the
        // box goes once the window's loop runs, not under its box.
        if (!account.isEmpty()) {
            // The wait lets the event loop run the page's delayed deletion. It is skipped when no
            // owner was recorded or when the page is already gone.
            if (owner)
                QTRY_VERIFY(!owner);
            QVERIFY(window.switchToPage(15));
        }
    }
    // Comes after the block, so the window is destroyed before its hooks are put back.
    MainWindow::resetHooks();
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestBackupAndPeriodPage)
#include "tst_backupandperiodpage.moc"
