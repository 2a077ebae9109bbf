// A check, spin or date box that shows a chosen record's value names that
// record (KeptChoice::setShownRecord), so a value the user gave it stands
// across a reload only while the same record is shown. The boxes are found
// by what they do, not listed: every picker and list of every tab of every
// page the principal opens is chosen in as a user chooses, and a box the
// page sets again over the user's value follows that choice.
#include "app/MainWindow.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/records/RoleAccess.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include "support/ShellFixture.h"
#include "support/TabWalk.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTabWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// What a check, spin or date box shows, as text.
QString walkBoxValue(const QWidget *box)
{
    if (const auto *check = qobject_cast<const QCheckBox *>(box))
        return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(box))
        return spin->text();
    return {};
}

// The kept check, spin and date boxes of `within` on screen.
QList<QWidget *> walkRecordBoxes(QWidget *within)
{
    QList<QWidget *> boxes;
    for (QWidget *widget : within->findChildren<QWidget *>()) {
        if ((qobject_cast<QCheckBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget))
            && KeptChoice::kept(widget) && widget->isVisible())
            boxes << widget;
    }
    return boxes;
}

} // namespace

class TestShownRecordWalk : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerAppResources();
        registerRecordMetaTypes();
    }
    void init() { startShellTest(); }
    void cleanup()
    {
        Prompt::clearResponder();
        finishShellTest();
    }

    void boxesThatFollowAChoiceNameTheirRecord_data();
    void boxesThatFollowAChoiceNameTheirRecord();
};

void TestShownRecordWalk::boxesThatFollowAChoiceNameTheirRecord_data()
{
    QTest::addColumn<int>("page");
    for (int page = 0; page < RoleAccess::pageCount; ++page) {
        if (RoleAccess::canAccessPage(page, QStringLiteral("Principal")))
            QTest::newRow(qPrintable(QStringLiteral("page %1").arg(page))) << page;
    }
}

// A check, spin or date box that shows the chosen record's value (the page
// sets it again when the user chooses another record in a picker or list of
// its tab, over a value the user gave it) must
// be told which record it shows (KeptChoice::setShownRecord): a value the user
// gave it is that record's, and a reload that shows another record shows that
// one's. The boxes are found by what they do, each picker and list of each
// tab chosen in as a user chooses.
void TestShownRecordWalk::boxesThatFollowAChoiceNameTheirRecord()
{
    QFETCH(int, page);
    QString error;
    bool seeded = false;
    QVERIFY2(DatabaseManager::instance().seedDemoData(&error, &seeded), qPrintable(error));
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::cancelled(); });
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    if (!w.canAccessPage(page, QStringLiteral("Principal")))
        QSKIP("a module switch closes this page");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(page));
    QWidget *shown = w.pageWidget(page);
    QVERIFY(shown);

    QList<QPair<QTabWidget *, int>> places{{nullptr, -1}};
    for (QTabWidget *tabs : shown->findChildren<QTabWidget *>()) {
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (tabs->isTabVisible(tab) && tabs->isTabEnabled(tab))
                places.append({tabs, tab});
        }
    }
    QStringList faults;
    QStringList found;
    for (const auto &[tabs, tab] : std::as_const(places)) {
        if (tabs)
            walkShowTab(tabs, tab, shown);
        QWidget *within = tabs ? tabs->widget(tab) : shown;
        const QString where = tabs ? tabs->tabText(tab) : QStringLiteral("page");
        QList<QPointer<QWidget>> choosers;
        for (QWidget *widget : within->findChildren<QWidget *>()) {
            if (!KeptChoice::kept(widget) || !widget->isVisible() || !widget->isEnabled())
                continue;
            if (auto *box = qobject_cast<QComboBox *>(widget); box && box->count() >= 2)
                choosers << widget;
            else if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()
                     && view->selectionModel() && view->selectionMode() != QAbstractItemView::NoSelection
                     && view->model()->rowCount() >= 2)
                choosers << widget;
        }
        // Twice for each: a box the walk gave a value equal to what the
        // choice sets is told by the second round, which gives the other.
        for (int round = 0; round < 2 * choosers.size(); ++round) {
            const QPointer<QWidget> &chooser = choosers.at(round / 2);
            if (!chooser || !chooser->isVisible())
                continue;
            // Each box is given a value of the user's first: a box that
            // shows the chosen record's value is set again by the choice,
            // even where two records hold the same value.
            QHash<QWidget *, QString> before;
            const QList<QWidget *> boxes = walkRecordBoxes(within);
            for (QWidget *box : boxes) {
                if (!box->isEnabled())
                    continue;
                if (auto *check = qobject_cast<QCheckBox *>(box)) {
                    check->setChecked(!check->isChecked());
                } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(box)) {
                    const QString was = spin->text();
                    spin->stepBy(1);
                    if (spin->text() == was)
                        spin->stepBy(-1);
                }
                before.insert(box, walkBoxValue(box));
            }
            QCoreApplication::processEvents();
            if (auto *box = qobject_cast<QComboBox *>(chooser.data())) {
                const int other = box->currentIndex() == 0 ? 1 : 0;
                box->setCurrentIndex(other);
                emit box->activated(other);
            } else {
                auto *view = static_cast<QAbstractItemView *>(chooser.data());
                const int row = view->currentIndex().row() == 1 ? 0 : 1;
                const QModelIndex index = view->model()->index(row, 0);
                view->setCurrentIndex(index);
                view->selectionModel()->select(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            QCoreApplication::processEvents();
            for (QWidget *box : boxes) {
                if (!before.contains(box) || !box->isVisible() || walkBoxValue(box) == before.value(box))
                    continue;
                const QString named
                    = QStringLiteral("%1 \u203a %2 follows %3")
                          .arg(where, box->objectName(), chooser ? chooser->objectName() : QString());
                if (found.contains(named) || faults.contains(named + QStringLiteral(": no record named")))
                    continue;
                if (KeptChoice::shownRecord(box).isValid())
                    found << named;
                else
                    faults << named + QStringLiteral(": no record named");
            }
        }
    }
    if (!found.isEmpty())
        qInfo("page %d: %s", page, qPrintable(found.join(QStringLiteral("; "))));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestShownRecordWalk)
#include "tst_shownrecordwalk.moc"
