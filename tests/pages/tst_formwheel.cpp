// A form scrolled with the mouse wheel keeps every value: the Add Staff
// form's homeroom picker, left focused, changed from Grade 4 East to Grade 4
// West while the user scrolled past it. The guard is the application's one
// wheel filter; each form here is scrolled over each of its pickers and
// number fields, unfocused and focused by tab, and must read as before.
#include "app/pages/finance/ExpenseVoucherDialog.h"
#include "app/pages/finance/FeePaymentDialog.h"
#include "app/pages/finance/StoreItemDialog.h"
#include "app/pages/staff/ClassStreamDialog.h"
#include "app/pages/staff/PayslipAdjustDialog.h"
#include "app/pages/staff/StaffMemberDialog.h"
#include "app/pages/staff/SubjectDialog.h"
#include "app/pages/students/StudentProfileDialog.h"
#include "app/pages/timetable/TimetableLessonDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "support/TestSupport.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

using FormFactory = std::function<QDialog *()>;

bool takesTheWheel(QWidget *widget)
{
    return qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget)
        || (qobject_cast<QAbstractSlider *>(widget) && !qobject_cast<QScrollBar *>(widget));
}

// Every value a picker, number field or slider of the form shows.
QStringList valuesOf(QDialog *form)
{
    QStringList values;
    for (QWidget *widget : form->findChildren<QWidget *>()) {
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            // The value as the user sees it (a list filled late may find
            // the shown text at another index).
            values << QStringLiteral("%1=%2").arg(combo->objectName(), combo->currentText());
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
            values << QStringLiteral("%1=%2").arg(spin->objectName(), spin->text());
        else if (auto *slider = qobject_cast<QAbstractSlider *>(widget);
                 slider && !qobject_cast<QScrollBar *>(widget))
            values << QStringLiteral("%1=%2").arg(slider->objectName()).arg(slider->value());
    }
    // By name: a tab's fields may come in another order once shown.
    values.sort();
    return values;
}

void wheelOver(QWidget *field, int delta)
{
    const QPoint centre = field->rect().center();
    QWheelEvent wheel(QPointF(centre), QPointF(field->mapToGlobal(centre)), QPoint(), QPoint(0, delta),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As the window system delivers it, so an ignored wheel travels on.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(field, &wheel);
}

} // namespace

class TestFormWheel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wheelChangesNoValueOfAForm_data();
    void wheelChangesNoValueOfAForm();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestFormWheel::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    signInAs(QStringLiteral("Principal"));
    // The program's own set-up: the theme installs the wheel guard.
    AppTheme::applyLightTheme(*qApp);
}

void TestFormWheel::cleanup()
{
    m_env.reset();
}

void TestFormWheel::wheelChangesNoValueOfAForm_data()
{
    QTest::addColumn<FormFactory>("form");
    QTest::newRow("add staff") << FormFactory([] {
        StaffMemberDialog::Choices choices;
        for (const char *stream : {"East", "West"}) {
            ClassStreamRecord record;
            record.gradeLevel = QStringLiteral("Grade 4");
            record.streamName = QLatin1String(stream);
            choices.streams << record;
        }
        choices.departments = {QStringLiteral("Sciences"), QStringLiteral("Languages")};
        choices.subjects = {QStringLiteral("Mathematics"), QStringLiteral("English")};
        choices.proposedStaffNo = QStringLiteral("STF-001");
        StaffRecord member;
        member.assignedClass = QStringLiteral("Grade 4 East");
        return new StaffMemberDialog(member, choices);
    });
    QTest::newRow("store item") << FormFactory([] {
        InventoryItemRecord item;
        item.id = 3;
        item.itemName = QStringLiteral("Dry Maize");
        item.quantityInStock = 70;
        item.unitCost = 4000;
        return new StoreItemDialog(item, true);
    });
    QTest::newRow("stock movement") << FormFactory([] {
        InventoryItemRecord item;
        item.id = 3;
        item.itemName = QStringLiteral("Dry Maize");
        item.quantityInStock = 70;
        return new StockMovementDialog(item, QStringLiteral("OUT_ISSUED"));
    });
    QTest::newRow("learner profile") << FormFactory([] {
        StudentRecord learner;
        learner.id = 5;
        learner.fullName = QStringLiteral("Amina Hassan");
        learner.admissionNo = QStringLiteral("ADM-001");
        learner.gradeLevel = QStringLiteral("Grade 4");
        learner.stream = QStringLiteral("East");
        learner.gender = QStringLiteral("Female");
        learner.boardingStatus = QStringLiteral("Day");
        learner.dob = QStringLiteral("2016-04-02");
        return new StudentProfileDialog(learner, QString(), nullptr);
    });
    QTest::newRow("expense voucher") << FormFactory(
        [] { return new ExpenseVoucherDialog(QStringLiteral("VCH-2026-0001")); });
    QTest::newRow("fee payment") << FormFactory([] {
        StudentRecord learner;
        learner.id = 5;
        learner.fullName = QStringLiteral("Amina Hassan");
        learner.admissionNo = QStringLiteral("ADM-001");
        return new FeePaymentDialog({learner}, QStringLiteral("Term 1"), QStringLiteral("2026"));
    });
    QTest::newRow("payslip adjustment") << FormFactory([] {
        PayslipRecord slip;
        slip.staffName = QStringLiteral("Ann Achieng");
        slip.basicSalary = 50000;
        slip.houseAllowance = 5000;
        return new PayslipAdjustDialog(slip);
    });
    QTest::newRow("class stream") << FormFactory([] {
        ClassStreamRecord stream;
        stream.gradeLevel = QStringLiteral("Grade 4");
        stream.streamName = QStringLiteral("East");
        StaffRecord teacher;
        teacher.id = 2;
        teacher.fullName = QStringLiteral("Grace Wanjiku");
        return new ClassStreamDialog(stream, {teacher}, QStringLiteral("2026"));
    });
    QTest::newRow("subject") << FormFactory([] {
        SubjectRecord subject;
        subject.name = QStringLiteral("Mathematics");
        return new SubjectDialog(subject, {QStringLiteral("Sciences")});
    });
    QTest::newRow("timetable lesson")
        << FormFactory([] { return new TimetableLessonDialog(QStringLiteral("Grade 4")); });
}

void TestFormWheel::wheelChangesNoValueOfAForm()
{
    QFETCH(FormFactory, form);
    std::unique_ptr<QDialog> dialog(form());
    dialog->resize(900, 640);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCoreApplication::processEvents();
    const QStringList before = valuesOf(dialog.get());
    QVERIFY(!before.isEmpty());

    // Each tab of the form in turn, each field it shows: unfocused, then
    // focused as a tab (or the form's own first focus) leaves it.
    QList<QTabWidget *> tabs = dialog->findChildren<QTabWidget *>();
    const int pages = tabs.isEmpty() ? 1 : tabs.first()->count();
    int tried = 0;
    for (int page = 0; page < pages; ++page) {
        if (!tabs.isEmpty())
            tabs.first()->setCurrentIndex(page);
        for (QWidget *field : dialog->findChildren<QWidget *>()) {
            if (!takesTheWheel(field) || !field->isVisible() || !field->isEnabled())
                continue;
            ++tried;
            dialog->setFocus(Qt::OtherFocusReason);
            wheelOver(field, -120);
            wheelOver(field, 120);
            field->setFocus(Qt::TabFocusReason);
            wheelOver(field, -120);
            wheelOver(field, -120);
            QCOMPARE(valuesOf(dialog.get()), before);
        }
    }
    QVERIFY(tried > 0);
    QCOMPARE(valuesOf(dialog.get()), before);
}

QTEST_MAIN(TestFormWheel)
#include "tst_formwheel.moc"
