// An attack on the reload seam keeping the check, spin and date boxes the
// user changed: the value was given for the record chosen then; a refill
// after that record is gone (another desk deleted it) shows another record
// in the form, and the user's value stood over it.
#include "core/ui/KeptChoice.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace orvanta;

namespace {

// A learner's form beside the list it is chosen from: the boarding fee,
// the date of entry and "boarder" of the learner the page shows.
struct LearnerForm
{
    QWidget page;
    QTableWidget *list = nullptr;
    QComboBox *picker = nullptr;
    QSpinBox *fee = nullptr;
    QDateEdit *entry = nullptr;
    QCheckBox *boarder = nullptr;
    QLineEdit *elsewhere = nullptr;

    LearnerForm()
    {
        auto *layout = new QVBoxLayout(&page);
        list = new QTableWidget(0, 1);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        picker = new QComboBox;
        fee = new QSpinBox;
        fee->setRange(0, 1000000);
        entry = new QDateEdit;
        entry->setDateRange(QDate(2020, 1, 1), QDate(2030, 12, 31));
        boarder = new QCheckBox(QStringLiteral("Boarder"));
        elsewhere = new QLineEdit;
        for (QWidget *widget : {static_cast<QWidget *>(list), static_cast<QWidget *>(picker),
                 static_cast<QWidget *>(fee), static_cast<QWidget *>(entry), static_cast<QWidget *>(boarder),
                 static_cast<QWidget *>(elsewhere)})
            layout->addWidget(widget);
    }

    // The page's refill: the learners that stand, the first chosen by the
    // page, and the form filled with that learner's record.
    void refill(const QList<int> &ids)
    {
        list->clearContents();
        list->setRowCount(int(ids.size()));
        picker->clear();
        for (int row = 0; row < ids.size(); ++row) {
            auto *item = new QTableWidgetItem(QStringLiteral("Learner %1").arg(ids.at(row)));
            item->setData(Qt::UserRole, ids.at(row));
            list->setItem(row, 0, item);
            picker->addItem(QStringLiteral("Learner %1").arg(ids.at(row)), ids.at(row));
        }
        if (!ids.isEmpty()) {
            list->selectRow(0);
            show(ids.first());
        }
    }

    // The form shows learner `id`'s stored record.
    void show(int id)
    {
        fee->setValue(id * 1000);
        entry->setDate(QDate(2026, 1, 1).addDays(id));
        boarder->setChecked(id % 2 == 0);
    }
};

} // namespace

class TestAttackKeptChoice : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<test::TestEnvironment>();
        m_env->freshDatabase();
        test::signInAs(QStringLiteral("Principal"));
    }
    void cleanup()
    {
        test::signInAs(QString(), QString(), 0, QString());
        m_env.reset();
    }
    void aValueGivenForAGoneRecordYieldsToTheRefill_data();
    void aValueGivenForAGoneRecordYieldsToTheRefill();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestAttackKeptChoice::aValueGivenForAGoneRecordYieldsToTheRefill_data()
{
    QTest::addColumn<QString>("box");      // fee (spin), entry (date), boarder (check)
    QTest::addColumn<QString>("chosenIn"); // list, picker
    QTest::addColumn<QList<int>>("after"); // the learners after another desk's change
    QTest::addColumn<bool>("kept");        // the user's value stands
    const QList<int> gone{11, 13};
    const QList<int> above{10, 11, 12, 13};
    for (const char *box : {"fee", "entry", "boarder"}) {
        const QString b = QString::fromLatin1(box);
        // Learner 12 was chosen and changed by the user.
        QTest::addRow("%s, learner deleted, the next shown", box) << b << "list" << gone << false;
        QTest::addRow("%s, learner deleted, chosen in a picker", box) << b << "picker" << gone << false;
        QTest::addRow("%s, a learner added above", box) << b << "list" << above << true;
        QTest::addRow("%s, a learner added above, chosen in a picker", box) << b << "picker" << above << true;
    }
}

void TestAttackKeptChoice::aValueGivenForAGoneRecordYieldsToTheRefill()
{
    QFETCH(QString, box);
    QFETCH(QString, chosenIn);
    QFETCH(QList<int>, after);
    QFETCH(bool, kept);
    LearnerForm form;
    form.refill({11, 12, 13});
    form.page.show();
    QApplication::setActiveWindow(&form.page);
    QVERIFY(QTest::qWaitForWindowActive(&form.page));
    // The user chooses learner 12 ...
    if (chosenIn == QLatin1String("list")) {
        form.list->selectRow(1);
        form.picker->setCurrentIndex(-1);
    } else {
        form.list->clearSelection();
        form.list->setCurrentIndex(QModelIndex());
        form.picker->setFocus();
        QTest::keyClick(form.picker, Qt::Key_Down);
        QCOMPARE(form.picker->currentData().toInt(), 12);
    }
    form.show(12);
    // ... and changes one box of its form.
    const auto value = [&]() -> QVariant {
        if (box == QLatin1String("fee"))
            return form.fee->value();
        if (box == QLatin1String("entry"))
            return form.entry->date();
        return form.boarder->isChecked();
    };
    if (box == QLatin1String("boarder")) {
        QTest::mouseClick(form.boarder, Qt::LeftButton);
    } else {
        QAbstractSpinBox *spin = box == QLatin1String("fee") ? static_cast<QAbstractSpinBox *>(form.fee)
                                                             : static_cast<QAbstractSpinBox *>(form.entry);
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_Up);
    }
    form.elsewhere->setFocus();
    QCoreApplication::processEvents();
    const QVariant given = value();

    // Another desk's change; the page's reload refills list and form.
    {
        KeptChoice keep(&form.page);
        form.refill(after);
    }
    const QVariant refilled = [&]() -> QVariant {
        LearnerForm again;
        again.refill(after);
        if (box == QLatin1String("fee"))
            return again.fee->value();
        if (box == QLatin1String("entry"))
            return again.entry->date();
        return again.boarder->isChecked();
    }();
    if (kept) {
        QCOMPARE(value(), given);
    } else {
        // Nothing is chosen, and the form shows what the refill set, not
        // the value given for learner 12 over another learner's record.
        QCOMPARE(value(), refilled);
    }
}

QTEST_MAIN(TestAttackKeptChoice)
#include "tst_attackkeptchoice.moc"
