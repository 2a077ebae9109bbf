// An outside walk of the batch line's sight and place, the dialogs widened
// for their titles and the registers' columns: shapes their own tests did
// not take.
#include "app/MainWindow.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/common/TableColumns.h"
#include "app/pages/staff/StaffPage.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CutTextTips.h"

#include "support/HeldBatch.h"
#include "support/PromptScript.h"
#include "support/ShellFixture.h"
#include "support/LearnerRows.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace orvanta;

namespace {

// A batch whose messages each wait until the test lets them go.
struct AttackHeldBatch
{
    std::atomic_int allowed{0};
    std::atomic_int sent{0};
    bool finished = false;
};

void startAttackBatch(const QString &title, const std::shared_ptr<AttackHeldBatch> &held, int total)
{
    GuardianMessages::sendBatch(
        nullptr, nullptr, {title, QStringLiteral("Sending test messages..."), QStringLiteral("attackBatchProgress")},
        test::sendsAsAllowed(held, total),
        [held](bool, bool) { held->finished = true; });
}

int shownOnTheBar(MainWindow &w, const QString &name)
{
    int shown = 0;
    for (QWidget *entry : w.statusBar()->findChildren<QWidget *>(name)) {
        if (entry->isVisible())
            ++shown;
    }
    return shown;
}

UserAccount signedInAs(const QString &who)
{
    if (who.isEmpty())
        return test::signInAs(QString(), QString(), 0, QString());
    const QString role = who.section(QLatin1Char(':'), 0, 0);
    const QString user = who.section(QLatin1Char(':'), 1, 1);
    return test::signInAs(role, user, int(qHash(user) % 1000) + 20, user);
}

// A page's form: its buttons at its foot.
std::unique_ptr<QDialog> formOver(QWidget *parent, const QString &title, const QSize &size)
{
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog.get());
    layout->addStretch(1);
    layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog.get()));
    dialog->resize(size);
    return dialog;
}

} // namespace

class TestAttackPages139 : public QObject, private test::ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void batchLineByWhoIsSignedIn_data();
    void batchLineByWhoIsSignedIn();
    void widenedDialogStaysWhereItsOwnerPutsIt_data();
    void widenedDialogStaysWhereItsOwnerPutsIt();
    void messageBoxesReadTheirTitlesAndKeepTheirButtons_data();
    void messageBoxesReadTheirTitlesAndKeepTheirButtons();
    void aDraggedColumnKeepsItsWidthThroughAResize_data();
    void aDraggedColumnKeepsItsWidthThroughAResize();
    void aClassHeldThroughAStreamIsEditedAsStored_data();
    void aClassHeldThroughAStreamIsEditedAsStored();
};

void TestAttackPages139::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestAttackPages139::init()
{
    startShellTest();
}

void TestAttackPages139::cleanup()
{
    finishShellTest();
}

void TestAttackPages139::batchLineByWhoIsSignedIn_data()
{
    QTest::addColumn<QStringList>("starters");
    QTest::addColumn<QString>("atTheWindow");
    QTest::addColumn<int>("counts");
    QTest::addColumn<int>("stops");
    const QString head = QStringLiteral("Principal:grace");
    const QString teacher = QStringLiteral("Teacher:tom");
    QTest::newRow("a Teacher over the Principal's batch: neither") << QStringList{head} << teacher << 0 << 0;
    QTest::newRow("signed out over the Principal's batch: counts") << QStringList{head} << QString() << 1 << 0;
    QTest::newRow("an Administrator over the Principal's batch")
        << QStringList{head} << QStringLiteral("Administrator:ada") << 1 << 1;
    QTest::newRow("two batches, the Teacher sees his own") << QStringList{head, teacher} << teacher << 1 << 1;
    QTest::newRow("two batches, the Principal sees both") << QStringList{head, teacher} << head << 2 << 2;
    QTest::newRow("two batches, signed out") << QStringList{head, teacher} << QString() << 2 << 0;
    QTest::newRow("another Teacher over a Teacher's batch")
        << QStringList{teacher} << QStringLiteral("Teacher:joy") << 0 << 0;
    QTest::newRow("a Bursar over the Principal's batch") << QStringList{head} << QStringLiteral("Bursar:ben") << 0 << 0;
}

// Who is at the window decides what the bar shows of the batches under way,
// whoever began them and in whatever order the sign-ins came. A Stop filled
// for the user before stops nothing for the next.
void TestAttackPages139::batchLineByWhoIsSignedIn()
{
    QFETCH(QStringList, starters);
    QFETCH(QString, atTheWindow);
    QFETCH(int, counts);
    QFETCH(int, stops);
    MainWindow &w = window(QStringLiteral("Principal"));
    w.resize(1024, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QList<std::shared_ptr<AttackHeldBatch>> batches;
    for (const QString &starter : std::as_const(starters)) {
        signedInAs(starter);
        w.applyRoleAccess();
        batches << std::make_shared<AttackHeldBatch>();
        startAttackBatch(QStringLiteral("Batch of %1").arg(starter), batches.constLast(), 20);
        batches.constLast()->allowed = 1;
        QTRY_VERIFY(shownOnTheBar(w, QStringLiteral("batchLineStopButton")) >= 1);
    }
    // The last starter's Stop, left on the bar as the next user signs in.
    QPointer<QPushButton> leftOver;
    for (QPushButton *stop : w.statusBar()->findChildren<QPushButton *>(QStringLiteral("batchLineStopButton"))) {
        if (stop->isVisible())
            leftOver = stop;
    }
    signedInAs(atTheWindow);
    if (leftOver && stops == 0) {
        leftOver->click();
        QCoreApplication::processEvents();
        for (const GuardianMessages::BatchUnderWay &batch : GuardianMessages::BatchesUnderWay::instance().batches())
            QVERIFY2(!batch.stopping, qPrintable(batch.title));
    }
    w.applyRoleAccess();
    QCoreApplication::processEvents();
    // Each count refills the line, whose new entries show on the next pass.
    QTest::qWait(50);
    QTRY_COMPARE(shownOnTheBar(w, QStringLiteral("batchLineLabel")), counts);
    QTRY_COMPARE(shownOnTheBar(w, QStringLiteral("batchLineStopButton")), stops);
    for (const std::shared_ptr<AttackHeldBatch> &held : std::as_const(batches))
        held->allowed = 20;
    // A batch's summary waits for its sender (or a head) at the desk; the
    // line goes with the summary.
    for (int i = 0; i < batches.size(); ++i) {
        if (!batches.at(i)->finished) {
            QTest::qWait(300);
            if (!batches.at(i)->finished)
                signedInAs(starters.at(i));
        }
        QTRY_VERIFY(batches.at(i)->finished);
    }
    QTRY_COMPARE(shownOnTheBar(w, QStringLiteral("batchLineLabel")), 0);
}

void TestAttackPages139::widenedDialogStaysWhereItsOwnerPutsIt_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    for (const QSize &size : {QSize(1024, 600), QSize(1366, 768)}) {
        const QString at = QStringLiteral(" at %1x%2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable(QStringLiteral("left to right") + at)) << size << Qt::LeftToRight;
        QTest::newRow(qPrintable(QStringLiteral("right to left") + at)) << size << Qt::RightToLeft;
    }
}

// A dialog narrower than its title is widened as it is shown. It stands
// where a dialog of that width stands unwidened: over the middle of its
// owner, not in the screen's corner; a title lengthened later widens it
// about its middle; the user's own narrowing is not undone by a move.
void TestAttackPages139::widenedDialogStaysWhereItsOwnerPutsIt()
{
    QFETCH(QSize, window);
    QFETCH(Qt::LayoutDirection, direction);
    AppTheme::applyLightTheme(*qApp);
    QApplication::setLayoutDirection(direction);
    const auto restored = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    QWidget owner;
    owner.resize(window);
    owner.move(30, 20);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    std::unique_ptr<QDialog> widened = formOver(&owner, QStringLiteral("Batch Invoice Grade / Class Level"), QSize(240, 200));
    widened->show();
    QVERIFY(QTest::qWaitForWindowExposed(widened.get()));
    QTRY_VERIFY(widened->width() > 240);
    const QRect widenedAt = widened->geometry();
    std::unique_ptr<QDialog> plain = formOver(&owner, QStringLiteral("Fee"), widenedAt.size());
    plain->show();
    QVERIFY(QTest::qWaitForWindowExposed(plain.get()));
    QCOMPARE(plain->size(), widenedAt.size());
    QVERIFY2(std::abs(widenedAt.center().x() - plain->geometry().center().x()) <= 2,
        qPrintable(QStringLiteral("widened at x %1, a dialog of its width at x %2")
                       .arg(widenedAt.x()).arg(plain->geometry().x())));
    QCOMPARE(widenedAt.y(), plain->geometry().y());

    // The title grows while shown: wider, about its middle.
    const int middle = widened->geometry().center().x();
    widened->setWindowTitle(QStringLiteral("Batch Invoice Grade / Class Level — Term 2 Balances Brought Forward"));
    QTRY_VERIFY(widened->width() > widenedAt.width());
    QVERIFY(std::abs(widened->geometry().center().x() - middle) <= 2
        || widened->geometry().right() == widened->screen()->availableGeometry().right()
        || widened->geometry().left() == widened->screen()->availableGeometry().left());
    // The user narrows it: a move after does not widen it back.
    widened->resize(300, widened->height());
    widened->move(widened->pos() + QPoint(10, 10));
    QCoreApplication::processEvents();
    QCOMPARE(widened->width(), 300);
}

void TestAttackPages139::messageBoxesReadTheirTitlesAndKeepTheirButtons_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("details");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    const QString details = QStringLiteral("Row 14: ADM-2026-007 has no stream.\nRow 15: the mark 104 is above 100.");
    QTest::newRow("long title, details") << QStringLiteral("Marksheet Import Finished With Warnings") << details
                                         << Qt::LeftToRight;
    QTest::newRow("long title, details, right to left")
        << QStringLiteral("Marksheet Import Finished With Warnings") << details << Qt::RightToLeft;
    QTest::newRow("short title, no details") << QStringLiteral("Saved") << QString() << Qt::LeftToRight;
}

// A message box widened for its title keeps its buttons pressable, its
// details open and close, and stays within its screen.
void TestAttackPages139::messageBoxesReadTheirTitlesAndKeepTheirButtons()
{
    QFETCH(QString, title);
    QFETCH(QString, details);
    QFETCH(Qt::LayoutDirection, direction);
    AppTheme::applyLightTheme(*qApp);
    QMessageBox box(QMessageBox::Warning, title, QStringLiteral("3 marks were not taken."),
        QMessageBox::Ok | QMessageBox::Cancel);
    box.setLayoutDirection(direction);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QRect screen = box.screen()->availableGeometry();
    QTRY_VERIFY(box.width() >= std::min(CutTextTips::titleRoom(&box), screen.width()) - 40);
    QVERIFY2(box.frameGeometry().width() <= screen.width(), qPrintable(QString::number(box.width())));
    for (QAbstractButton *button : box.buttons()) {
        const QRect at(button->mapTo(&box, QPoint(0, 0)), button->size());
        QVERIFY2(box.rect().contains(at), qPrintable(button->text()));
        // What a click there reaches is the button.
        QCOMPARE(box.childAt(at.center()), static_cast<QWidget *>(button));
    }
    if (!details.isEmpty()) {
        QAbstractButton *show = nullptr;
        for (QAbstractButton *button : box.findChildren<QAbstractButton *>()) {
            if (box.buttonRole(button) == QMessageBox::ActionRole)
                show = button;
        }
        QVERIFY(show);
        QTest::mouseClick(show, Qt::LeftButton);
        auto *shown = box.findChild<QTextEdit *>();
        QTRY_VERIFY(shown && shown->isVisible());
        QVERIFY(box.width() <= screen.width());
        QTest::mouseClick(show, Qt::LeftButton);
        QTRY_VERIFY(!shown->isVisible());
    }
    QAbstractButton *cancel = box.button(QMessageBox::Cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(!box.isVisible());
    QCOMPARE(box.clickedButton(), cancel);
}

void TestAttackPages139::aDraggedColumnKeepsItsWidthThroughAResize_data()
{
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("to");
    // Columns: 0 learner (sized by the page), 1 and 2 free texts that may
    // narrow, 3 the alert that stretches.
    QTest::newRow("a column the page sized, dragged wider") << 0 << 380;
    QTest::newRow("a column the page sized, dragged narrower") << 0 << 120;
    QTest::newRow("a narrowable column, dragged wider") << 1 << 360;
}

// A register at 1024: the user drags one column, then the window is made
// narrower; the dragged column keeps the width the user gave it.
void TestAttackPages139::aDraggedColumnKeepsItsWidthThroughAResize()
{
    QFETCH(int, dragged);
    QFETCH(int, to);
    QStandardItemModel model(6, 4);
    model.setHorizontalHeaderLabels({QStringLiteral("Learner"), QStringLiteral("Complaint"),
        QStringLiteral("Diagnosis"), QStringLiteral("Parent Alert")});
    for (int row = 0; row < model.rowCount(); ++row) {
        model.setItem(row, 0, new QStandardItem(QStringLiteral("Wanjiru Akinyi Njeri-Otieno %1").arg(row)));
        model.setItem(row, 1, new QStandardItem(QStringLiteral("Headache, fever and a sore throat since morning")));
        model.setItem(row, 2, new QStandardItem(QStringLiteral("Suspected malaria: referred to the clinic")));
        model.setItem(row, 3, new QStandardItem(QStringLiteral("SMS not confirmed — may have gone")));
    }
    QTableView table;
    table.setModel(&model);
    QHeaderView *header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    table.resizeColumnToContents(0);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    keepColumnsInView(&table, {1, 2});
    table.resize(980, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    fitColumnsInView(&table);
    // The drag, as the header sees it: a press, the section resized, a
    // release.
    QWidget *headerView = header->viewport();
    const QPoint edge(header->sectionViewportPosition(dragged) + header->sectionSize(dragged) - 1, 5);
    QMouseEvent press(QEvent::MouseButtonPress, edge, headerView->mapToGlobal(edge), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(headerView, &press);
    header->resizeSection(dragged, to);
    QMouseEvent release(QEvent::MouseButtonRelease, edge, headerView->mapToGlobal(edge), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(headerView, &release);
    QCOMPARE(header->sectionSize(dragged), to);
    table.resize(900, 300);
    QCoreApplication::processEvents();
    table.resize(1000, 300);
    QCoreApplication::processEvents();
    QCOMPARE(header->sectionSize(dragged), to);
}

void TestAttackPages139::aClassHeldThroughAStreamIsEditedAsStored_data()
{
    QTest::addColumn<QString>("choose");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("row");
    // Ben's own class field is empty; the stream Grade 5 West names him.
    QTest::newRow("the class left, the phone changed") << QString() << QString() << "Grade 5 West";
    QTest::newRow("another class chosen") << "Grade 4 East" << "Grade 4 (East)" << "Grade 4 (East)";
    QTest::newRow("the stream's teacher removed, then edited")
        << "teacher removed" << QString() << "Subject Specialist";
}

// The registry shows the class a stream gives a member whose own field is
// empty. Editing that member is an edit of the member as stored: a class
// left alone is not written, another class chosen is taken, and the class
// shown but never stored is no change made meanwhile by someone else.
void TestAttackPages139::aClassHeldThroughAStreamIsEditedAsStored()
{
    QFETCH(QString, choose);
    QFETCH(QString, stored);
    QFETCH(QString, row);
    test::signInAs(QStringLiteral("Principal"));
    const int ben = test::insertTeacher(QStringLiteral("STF-002"), QStringLiteral("Ben Otieno"));
    QVERIFY(ben > 0);
    QVERIFY(test::execSql(QStringLiteral("INSERT INTO classes_and_streams (grade_level, stream_name, class_teacher_id, "
                                         "class_teacher_name, room, capacity, academic_year, created_at) VALUES "
                                         "('Grade 5', 'West', %1, 'Ben Otieno', 'R5', 45, '2026', '2026-01-05'), "
                                         "('Grade 4', 'East', 0, 'Unassigned', 'R4', 45, '2026', '2026-01-05')")
                              .arg(ben)));
    StaffPage page;
    page.refreshAll();
    auto *table = page.findChild<QTableView *>(QStringLiteral("staffTable"));
    QVERIFY(table);
    QCOMPARE(table->model()->index(0, 3).data().toString(), QStringLiteral("Grade 5 West"));
    if (choose == QLatin1String("teacher removed")) {
        // The hub gives the stream to nobody while the registry still shows
        // Ben in it.
        QVERIFY(test::execSql(QStringLiteral("UPDATE classes_and_streams SET class_teacher_id = 0, "
                                             "class_teacher_name = 'Unassigned' WHERE grade_level = 'Grade 5'")));
    }
    table->selectRow(0);
    m_prompts->act([choose](const PromptRequest &request) {
        if (choose == QLatin1String("Grade 4 East"))
            request.dialog->findChild<QComboBox *>(QStringLiteral("homeroomCombo"))->setCurrentText(choose);
        request.dialog->findChild<QLineEdit *>(QStringLiteral("phoneEdit"))->setText(QStringLiteral("0712 000 222"));
        request.dialog->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    });
    m_prompts->press(QMessageBox::Ok);
    page.findChild<QPushButton *>(QStringLiteral("editStaffButton"))->click();
    QVERIFY2(m_prompts->last().title != QLatin1String("Save Failed"), qPrintable(m_prompts->last().text));
    const StaffRecord saved = DatabaseManager::instance().staffByNumber(QStringLiteral("STF-002"));
    QCOMPARE(saved.phone, QStringLiteral("0712 000 222"));
    QCOMPARE(saved.assignedClass, stored);
    page.refreshAll();
    QCOMPARE(table->model()->index(0, 3).data().toString(), row);
}

QTEST_MAIN(TestAttackPages139)
#include "tst_attackpages139.moc"
