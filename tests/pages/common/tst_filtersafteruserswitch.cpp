// After a switch of user every page shows the filters and choices it shows
// that user when built for them, whatever the user before left chosen.
#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/AppResources.h"
#include "core/ui/Prompt.h"

#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/StaffRows.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

QTabWidget *tabsOf(QWidget *page)
{
    return page->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

// A line edit a user types into: not the field of a picker or a spin box.
bool typedInto(const QLineEdit *edit)
{
    const QObject *parent = edit->parent();
    return !qobject_cast<const QComboBox *>(parent) && !qobject_cast<const QAbstractSpinBox *>(parent);
}

// Runs `visit` with every tab of the page on screen in turn (the page
// itself when it has no tabs); tabs build their widgets when first shown.
void eachTab(QWidget *page, const std::function<void(int)> &visit)
{
    QTabWidget *tabs = tabsOf(page);
    if (!tabs) {
        visit(-1);
        return;
    }
    for (int tab = 0; tab < tabs->count(); ++tab) {
        if (!tabs->isTabVisible(tab) || !tabs->isTabEnabled(tab))
            continue;
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        visit(tab);
    }
}

// What each picker and search of the page holds, tab by tab.
QStringList choicesOf(QWidget *page)
{
    QStringList choices;
    eachTab(page, [page, &choices](int tab) {
        const QString at = QStringLiteral("tab %1 ").arg(tab);
        const QList<QComboBox *> boxes = page->findChildren<QComboBox *>();
        for (const QComboBox *box : boxes)
            choices << at + box->objectName() + QStringLiteral(": ") + box->currentText();
        const QList<QLineEdit *> edits = page->findChildren<QLineEdit *>();
        for (const QLineEdit *edit : edits) {
            if (typedInto(edit))
                choices << at + edit->objectName() + QStringLiteral(": ") + edit->text();
        }
    });
    choices.removeDuplicates();
    return choices;
}

// Chooses another entry in every picker and types into every search, as a
// user looking for something would.
void chooseOthers(QWidget *page)
{
    eachTab(page, [page](int) {
        const QList<QComboBox *> boxes = page->findChildren<QComboBox *>();
        for (QComboBox *box : boxes) {
            if (box->isVisible() && box->isEnabled() && box->count() > 1)
                box->setCurrentIndex((box->currentIndex() + 1) % box->count());
        }
        const QList<QLineEdit *> edits = page->findChildren<QLineEdit *>();
        for (QLineEdit *edit : edits) {
            if (edit->isVisible() && edit->isEnabled() && !edit->isReadOnly() && typedInto(edit))
                edit->setText(QStringLiteral("Achieng"));
        }
    });
}

} // namespace

class TestFiltersAfterUserSwitch : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageShowsTheNewUsersOwnChoices_data();
    void pageShowsTheNewUsersOwnChoices();
};

void TestFiltersAfterUserSwitch::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestFiltersAfterUserSwitch::init()
{
    startShellTest();
    // Learners of two grades, and a class teacher of one of them.
    QVERIFY(test::insertLearner(
        QStringLiteral("ADM-001"), QStringLiteral("Amina Achieng"), QStringLiteral("Grade 3")));
    QVERIFY(test::insertLearner(
        QStringLiteral("ADM-002"), QStringLiteral("Brian Otieno"), QStringLiteral("Grade 5")));
    test::StaffRow teacher;
    teacher.staffNo = QStringLiteral("STF-9");
    teacher.fullName = QStringLiteral("John Kamau");
    teacher.assignedClass = QStringLiteral("Grade 5 East");
    teacher.networkUsername = QStringLiteral("kamau");
    QVERIFY(test::insertStaff(teacher, false));
    QVERIFY(test::addAccount(QStringLiteral("kamau"), QStringLiteral("S3cure pass"),
        QStringLiteral("Teacher"), QStringLiteral("John Kamau")));
    QVERIFY(test::addAccount(QStringLiteral("wafula"), QStringLiteral("S3cure pass"),
        QStringLiteral("Administrator"), QStringLiteral("Peter Wafula")));
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.80")});
    // Whatever the pages ask while their pickers change is left as it is.
    Prompt::setResponder([](const PromptRequest &request) {
        if (request.buttons.testFlag(QMessageBox::Discard))
            return PromptAnswer::pressed(QMessageBox::Discard);
        return PromptAnswer::cancelled();
    });
}

void TestFiltersAfterUserSwitch::cleanup()
{
    finishShellTest();
}

void TestFiltersAfterUserSwitch::pageShowsTheNewUsersOwnChoices_data()
{
    QTest::addColumn<int>("page");
    // The settings page holds the school's settings, not a user's filters.
    for (int page = 0; page < 17; ++page) {
        if (page != 10)
            QTest::newRow(qPrintable(QStringLiteral("page %1").arg(page))) << page;
    }
}

// A teacher's marks opened on the "Grade 3" the principal had chosen.
void TestFiltersAfterUserSwitch::pageShowsTheNewUsersOwnChoices()
{
    QFETCH(int, page);
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    // The teacher where a teacher may open the page, else the administrator.
    const bool forTeacher = w.canAccessPage(page, QStringLiteral("Teacher"));
    if (!forTeacher && !w.canAccessPage(page, QStringLiteral("Administrator")))
        QSKIP("only the principal opens this page");
    const QString next = forTeacher ? QStringLiteral("kamau") : QStringLiteral("wafula");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(page));
    const QStringList atStart = choicesOf(w.pageWidget(page));
    chooseOthers(w.pageWidget(page));
    if (choicesOf(w.pageWidget(page)) == atStart)
        QSKIP("the page has no picker or search to change");

    test::whenModal<LoginDialog>([next](LoginDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText(next);
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))
            ->setText(QStringLiteral("S3cure pass"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("signInButton")), Qt::LeftButton);
    });
    QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("switchUserButton")), Qt::LeftButton);
    QCOMPARE(DatabaseManager::instance().currentUser().username, next);
    QVERIFY(w.switchToPage(page));
    const QStringList shown = choicesOf(w.pageWidget(page));

    // The page as built for the new user in a window of its own.
    QWidget host;
    host.resize(1366, 768);
    QPointer<MainWindowPages> fresh = createProgramPages(&host);
    fresh->ensureBuilt(page);
    QWidget *own = fresh->widgets().at(page);
    host.show();
    own->resize(host.size());
    own->show();
    QCOMPARE(shown, choicesOf(own));
}

QTEST_MAIN(TestFiltersAfterUserSwitch)
#include "tst_filtersafteruserswitch.moc"
