// The texts of the pages and dialogs read whole at a laptop's and a small
// screen's size, in both themes: a text that cannot fit ends in "…" and
// shows the whole of it as its tip, a button is never narrower than its
// words.
#include "app/MainWindow.h"
#include "app/MainWindowPages.h"
#include "app/pages/assessments/MarksImportDialog.h"
#include "app/pages/students/StudentsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CutTextTips.h"

#include "support/CutTexts.h"
#include "support/LearnerRows.h"
#include "support/ShellFixture.h"
#include "support/StaffRows.h"
#include "support/Themes.h"

#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

const QSize laptop(1366, 768);
const QSize smallScreen(1024, 600);

} // namespace

class TestTextsReadWhole : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesShowTheirTextsWholeOrWithTip_data();
    void pagesShowTheirTextsWholeOrWithTip();
    void dialogsShowTheirTextsWholeOrWithTip_data();
    void dialogsShowTheirTextsWholeOrWithTip();
};

void TestTextsReadWhole::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
    CutTextTips::install(*qApp);
}

void TestTextsReadWhole::init()
{
    startShellTest();
    // Names as long as a school's run, with letters beyond ASCII.
    QVERIFY(test::insertLearner(QStringLiteral("ADM-2026-00042"), QStringLiteral("Wanjikũ Achieng O'Brien"),
        QStringLiteral("Grade 3"), QStringLiteral("Boarder")));
    QVERIFY(test::insertTeacher(QStringLiteral("STF-1"), QStringLiteral("Chebet Wanjiku-Odhiambo")));
    DormitoryRecord house;
    house.houseName = QStringLiteral("Kilimanjaro House");
    house.gender = QStringLiteral("Girls");
    house.matronPatron = QStringLiteral("Mrs. Njeri Wambui-Kariuki");
    QString error;
    QVERIFY2(DatabaseManager::instance().saveDormitory(house, &error), qPrintable(error));
}

void TestTextsReadWhole::cleanup()
{
    test::applyTheme(false);
    finishShellTest();
}

void TestTextsReadWhole::pagesShowTheirTextsWholeOrWithTip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tab");
    // The assessments, the reports center's learner picker, the fee
    // ledger, the expenses and the store, the boarding houses, the buses and
    // the pocket money wallets, with the status bar under each.
    const struct
    {
        const char *name;
        int page;
        int tab;
    } pages[] = {{"assessments", 2, -1}, {"reports center", 4, 0}, {"fee ledger", 3, 0}, {"expenses", 3, 1},
        {"store", 3, 2}, {"boarding houses", 16, 0}, {"school buses", 16, 1}, {"pocket money", 16, 5}};
    for (const QSize &size : {laptop, smallScreen}) {
        for (const bool dark : {false, true}) {
            const QString at = QStringLiteral(" at %1, %2")
                                   .arg(size.width())
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            for (const auto &page : pages)
                QTest::newRow(qPrintable(QLatin1String(page.name) + at))
                    << size << dark << page.page << page.tab;
        }
    }
}

// "ave Broadsheet Templat", a learner picker reading "Wanjikũ O'Brier", the
// status bar ending "Kamau-Ng'" and a heading "Matron / Housemaste": each
// cut with nothing to read the rest by.
void TestTextsReadWhole::pagesShowTheirTextsWholeOrWithTip()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    QFETCH(int, page);
    QFETCH(int, tab);
    m_hooks.portalUrl = QStringLiteral("http://192.168.100.254:8480/");
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.79")});
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    test::signInAs(QStringLiteral("Principal"), QStringLiteral("Dr. Wanjikũ Njeri Kamau-Ng'ang'a"));
    w.applyRoleAccess();
    if (dark != w.isDarkTheme())
        w.toggleDarkLightMode();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(size);
    QTRY_COMPARE(w.size(), size);
    QVERIFY(w.switchToPage(page));
    if (tab >= 0) {
        auto *tabs = w.pageWidget(page)->findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tabs && tab < tabs->count());
        tabs->setCurrentIndex(tab);
    }
    QStringList cut;
    QTRY_VERIFY2((cut = test::cutTextsUnder(&w)).isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TestTextsReadWhole::dialogsShowTheirTextsWholeOrWithTip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("dialog");
    const QStringList names = {QStringLiteral("marks import"), QStringLiteral("learner import")};
    for (const QSize &size : {laptop, smallScreen}) {
        for (const bool dark : {false, true}) {
            for (int dialog = 0; dialog < names.size(); ++dialog)
                QTest::newRow(qPrintable(QStringLiteral("%1 at %2, %3")
                                             .arg(names.at(dialog))
                                             .arg(size.width())
                                             .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))))
                    << size << dark << dialog;
        }
    }
}

// The import dialogs' hint beside their buttons took the row: "Save
// Broadsheet Template" read "ave Broadsheet Templat".
void TestTextsReadWhole::dialogsShowTheirTextsWholeOrWithTip()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    QFETCH(int, dialog);
    test::applyTheme(dark);
    test::signInAs(QStringLiteral("Principal"));
    QStringList cut = {QStringLiteral("the dialog was not shown")};
    // At the size it takes on a screen of this size.
    const auto check = [&cut, size](QDialog *shown) {
        const AppTheme::FittedSize fitted = AppTheme::fittedSize(QRect(QPoint(), size), shown->width(),
            shown->height(), shown->minimumWidth(), shown->minimumHeight());
        shown->resize(fitted.size);
        shown->show();
        if (!QTest::qWaitForWindowExposed(shown))
            return;
        QTest::qWait(50);
        cut = test::cutTextsUnder(shown);
    };
    if (dialog == 0) {
        MarksImportDialog marks(nullptr, QStringLiteral("Grade 3"));
        check(&marks);
    } else {
        StudentsPage page;
        m_prompts->act([&check](const PromptRequest &request) {
            if (request.dialog)
                check(request.dialog);
        });
        QVERIFY(QMetaObject::invokeMethod(&page, "onImportCsv"));
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestTextsReadWhole)
#include "tst_textsreadwhole.moc"
