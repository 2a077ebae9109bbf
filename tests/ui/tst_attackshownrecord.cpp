// An attack on the boxes that show a chosen record's values
// (KeptChoice::setShownRecord) with the kinds of box the rule was first
// written for (check, spin) beside the others a record's form holds: a
// picker of its stored status and a field of its typed note. The user gives
// each a value for one learner; a refill shows the same learner, or another
// when the first is gone.
#include "core/ui/KeptChoice.h"

#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

struct ShownRecordLearner
{
    int id = 0;
    QString name;
    QString status;
    QString note;
    bool boarder = false;
    int house = 0;
};

// A page with a list of learners and a form that shows the chosen one.
struct ShownRecordPage
{
    QWidget window;
    QTableWidget *list = new QTableWidget(0, 1);
    QWidget *form = new QWidget;
    QComboBox *status = new QComboBox;
    QLineEdit *note = new QLineEdit;
    QCheckBox *boarder = new QCheckBox(QStringLiteral("Boarder"));
    QSpinBox *house = new QSpinBox;
    QList<ShownRecordLearner> stored;

    ShownRecordPage()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(list);
        layout->addWidget(form);
        auto *fields = new QVBoxLayout(form);
        for (QWidget *field : {static_cast<QWidget *>(status), static_cast<QWidget *>(note),
                 static_cast<QWidget *>(boarder), static_cast<QWidget *>(house)})
            fields->addWidget(field);
        for (const QString &state :
            {QStringLiteral("Active"), QStringLiteral("Suspended"), QStringLiteral("Alumni")})
            status->addItem(state, state);
        house->setRange(0, 9);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        QObject::connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, form,
            [this](const QModelIndex &current) { show(current.row()); });
    }

    // The form shows the learner of `row` as stored, and names her.
    void show(int row)
    {
        if (row < 0 || row >= stored.size())
            return;
        const ShownRecordLearner &learner = stored.at(row);
        KeptChoice::setShownRecord(form, learner.id);
        status->setCurrentIndex(status->findData(learner.status));
        note->setText(learner.note);
        boarder->setChecked(learner.boarder);
        house->setValue(learner.house);
    }

    // The page's refill: every row anew, its first chosen.
    void refill()
    {
        list->setRowCount(0);
        list->setRowCount(int(stored.size()));
        for (int row = 0; row < stored.size(); ++row) {
            auto *cell = new QTableWidgetItem(stored.at(row).name);
            cell->setData(Qt::UserRole, stored.at(row).id);
            list->setItem(row, 0, cell);
        }
        if (!stored.isEmpty()) {
            list->setCurrentCell(0, 0);
            show(0);
        }
    }
};

} // namespace

class TestAttackShownRecord : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        env = std::make_unique<test::TestEnvironment>();
        env->freshDatabase();
        test::signInAs(QStringLiteral("Principal"));
    }
    void cleanup()
    {
        test::signInAs(QString(), QString(), 0, QString());
        env.reset();
    }
    void aValueGivenForOneRecordIsNeverAnothers_data();
    void aValueGivenForOneRecordIsNeverAnothers();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestAttackShownRecord::aValueGivenForOneRecordIsNeverAnothers_data()
{
    QTest::addColumn<QString>("meanwhile"); // "a row above" or "gone"
    QTest::addColumn<bool>("usersValues");  // the form shows the user's values after the refill
    QTest::newRow("the same learner, a row above") << QStringLiteral("a row above") << true;
    // The form shows another learner: what the user gave was for the first.
    QTest::newRow("the learner gone, another shown") << QStringLiteral("gone") << false;
}

void TestAttackShownRecord::aValueGivenForOneRecordIsNeverAnothers()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, usersValues);
    ShownRecordPage page;
    page.stored
        = {{11, QStringLiteral("Zawadi"), QStringLiteral("Active"), QStringLiteral("day scholar"), false, 1},
            {12, QStringLiteral("Baraka"), QStringLiteral("Active"), QStringLiteral("asthma"), false, 2},
            {13, QStringLiteral("Amani"), QStringLiteral("Alumni"), QString(), true, 3}};
    page.refill();
    page.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    page.list->setCurrentCell(1, 0);
    QCOMPARE(page.note->text(), QStringLiteral("asthma"));

    // The user's values for Baraka: a status chosen by key, a note typed,
    // a box ticked, a house stepped.
    page.status->setFocus();
    QTest::keyClick(page.status, Qt::Key_Down);
    QCOMPARE(page.status->currentText(), QStringLiteral("Suspended"));
    page.note->setFocus();
    page.note->selectAll();
    QTest::keyClicks(page.note, QStringLiteral("suspended pending hearing"));
    QTest::mouseClick(page.boarder, Qt::LeftButton, {}, QPoint(6, page.boarder->height() / 2));
    QVERIFY(page.boarder->isChecked());
    page.house->setFocus();
    QTest::keyClick(page.house, Qt::Key_Up);
    QCOMPARE(page.house->value(), 3);

    if (meanwhile == QLatin1String("gone"))
        page.stored.removeAt(1);
    else
        page.stored.prepend(
            {10, QStringLiteral("Wanjiru"), QStringLiteral("Active"), QStringLiteral("new"), false, 4});
    {
        KeptChoice kept(&page.window);
        page.refill();
    }
    const int shownId = KeptChoice::shownRecord(page.note).toInt();
    const ShownRecordLearner *shown = nullptr;
    for (const ShownRecordLearner &learner : std::as_const(page.stored)) {
        if (learner.id == shownId)
            shown = &learner;
    }
    QVERIFY(shown);
    QCOMPARE(shownId == 12, usersValues);
    if (usersValues) {
        QCOMPARE(page.status->currentText(), QStringLiteral("Suspended"));
        QCOMPARE(page.note->text(), QStringLiteral("suspended pending hearing"));
        QVERIFY(page.boarder->isChecked());
        QCOMPARE(page.house->value(), 3);
    } else {
        // Each box shows the learner it names, as stored.
        QCOMPARE(page.status->currentText(), shown->status);
        QCOMPARE(page.note->text(), shown->note);
        QCOMPARE(page.boarder->isChecked(), shown->boarder);
        QCOMPARE(page.house->value(), shown->house);
    }
}

QTEST_MAIN(TestAttackShownRecord)
#include "tst_attackshownrecord.moc"
