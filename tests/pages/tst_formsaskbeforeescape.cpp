// Every form that takes typed entries asks before Escape drops them: a
// half-typed mark, voucher, device or request was lost to one stray key.
#include "app/pages/assessments/CbcProjectsDialog.h"
#include "app/pages/assessments/MarksImportDialog.h"
#include "app/pages/assessments/WeightedScoreDialog.h"
#include "app/pages/examstudio/ExamStudioPage.h"
#include "app/pages/finance/BursarySplitDialog.h"
#include "app/pages/finance/FinancePage.h"
#include "app/pages/finance/MpesaReconcileDialog.h"
#include "app/pages/hardware/DeviceRegistrationDialog.h"
#include "app/pages/settings/FeatureRequestDialog.h"
#include "app/pages/settings/InstitutionalSetupWizard.h"
#include "app/pages/staff/PayslipAdjustDialog.h"
#include "app/pages/students/StudentsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"
#include "support/LearnerRows.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

using OpenForm = std::function<void()>;

// The first field on screen a user types into: a line or text box of its
// own (not the one inside a spin box or drop-down), else a number box, else
// a drop-down with a choice to make.
QWidget *firstTypingField(QDialog *dialog)
{
    // The search is recursive, so the editor inside a spin box turns up as an entry of its own. A
    // text field returns at once, while number and choice only remember the first fallback of
    // their kind until the whole list has been seen.
    const QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
    QWidget *number = nullptr;
    QWidget *choice = nullptr;
    for (QWidget *widget : widgets) {
        // isVisible() is false for children of a dialog that has not been shown, so the caller
        // must show it first or nothing is found. It also passes over fields on pages that are
        // currently hidden.
        if (!widget->isVisible() || !widget->isEnabled())
            continue;
        if (auto *line = qobject_cast<QLineEdit *>(widget)) {
            // Spin boxes and editable drop-downs are the direct parent of their inner line edit,
            // so checking the parent leaves those to the branches below.
            if (!line->isReadOnly() && !qobject_cast<QAbstractSpinBox *>(line->parent())
                && !qobject_cast<QComboBox *>(line->parent()))
                return line;
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
            if (!plain->isReadOnly())
                return plain;
        } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
            if (!rich->isReadOnly())
                return rich;
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
            if (!number && !spin->isReadOnly())
                number = spin;
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // With a single entry, stepping to the next index gives (0 + 1) % 1 = 0, which changes
            // nothing.
            if (!choice && combo->count() > 1)
                choice = combo;
        }
    }
    // Null when the form offers no usable field, so the caller has to check.
    return number ? number : choice;
}

// Changes the value through the widget's own methods, not key events, so the field needs no focus.
// Text is added to what is already there, so a prefilled field still ends up different. A
// drop-down wraps round: with three entries, index 2 goes to 0, and an unset index of -1 also goes
// to 0.
void typeInto(QWidget *field, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->setText(line->text() + text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        plain->appendPlainText(text);
    else if (auto *rich = qobject_cast<QTextEdit *>(field))
        rich->append(text);
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(field))
        spin->stepBy(1);
    else if (auto *combo = qobject_cast<QComboBox *>(field))
        combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
}

} // namespace

// QtTest runs the one test once per data row, with init() and cleanup() around each run, so every
// form starts from its own database and prompt script.
class TestFormsAskBeforeEscape : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void escapeAsksBeforeTypedEntriesGo_data();
    void escapeAsksBeforeTypedEntriesGo();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<PromptScript> m_prompts;
};

void TestFormsAskBeforeEscape::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    // Gives the forms that are built from the student list a learner to work with.
    QVERIFY(insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan")) > 0);
    signInAs(QStringLiteral("Principal"));
    m_prompts = std::make_unique<PromptScript>();
}

void TestFormsAskBeforeEscape::cleanup()
{
    // Torn down in the reverse order of init(), so the script goes while the environment still
    // exists.
    m_prompts.reset();
    m_env.reset();
}

void TestFormsAskBeforeEscape::escapeAsksBeforeTypedEntriesGo_data()
{
    // The name and type here must match the QFETCH in the test, which looks the column up by both.
    QTest::addColumn<OpenForm>("open");
    // Each opens its form through the prompt seam, as the page does.
    const auto run = [](auto *dialog) {
        // Owns the dialog until exec returns, then deletes it through QDialog's virtual
        // destructor, whatever type the row passed.
        std::unique_ptr<QDialog> owned(dialog);
        Prompt::exec(owned.get());
    };
    QTest::newRow("weighted score") << OpenForm([run] {
        run(new WeightedScoreDialog(
            DatabaseManager::instance().students(QString(), QString(), QString()), TeacherScope()));
    });
    QTest::newRow("marks import") << OpenForm([run] { run(new MarksImportDialog); });
    QTest::newRow("bursary split") << OpenForm([run] {
        run(new BursarySplitDialog(DatabaseManager::instance().students(QString(), QString(), QString())));
    });
    QTest::newRow("m-pesa statement") << OpenForm([run] { run(new MpesaReconcileDialog); });
    QTest::newRow("device registration") << OpenForm([run] { run(new DeviceRegistrationDialog(nullptr)); });
    QTest::newRow("feature request") << OpenForm([run] { run(new FeatureRequestDialog); });
    QTest::newRow("payslip adjustment") << OpenForm([run] {
        PayslipRecord payslip;
        payslip.staffName = QStringLiteral("Grace Wanjiku");
        payslip.payPeriod = QStringLiteral("2026-03");
        run(new PayslipAdjustDialog(payslip));
    });
    QTest::newRow("setup wizard") << OpenForm([run] { run(new InstitutionalSetupWizard); });
    // From here on the rows skip run, because the owning dialog or page opens the form itself.
    QTest::newRow("cbc project") << OpenForm([] {
        CbcProjectsDialog projects;
        projects.openProjectDialog();
    });
    QTest::newRow("exam question") << OpenForm([] {
        ExamStudioPage page;
        // Calls the slot by name, so it need not be public. A name that no longer matches fails
        // only at run time: no form opens, and the test's reached flag stays false.
        QMetaObject::invokeMethod(&page, "onAddManualQuestion");
    });
    QTest::newRow("fee votehead") << OpenForm([] {
        FinancePage page;
        QMetaObject::invokeMethod(&page, "onAddFeeStructureItem");
    });
    QTest::newRow("batch invoice") << OpenForm([] {
        FinancePage page;
        QMetaObject::invokeMethod(&page, "onBatchInvoiceGrade");
    });
    QTest::newRow("learner import") << OpenForm([] {
        StudentsPage page;
        QMetaObject::invokeMethod(&page, "onImportCsv");
    });
}

void TestFormsAskBeforeEscape::escapeAsksBeforeTypedEntriesGo()
{
    QFETCH(OpenForm, open);
    bool reached = false;
    // Registered before open(), which hands over control until the form is finished. A failed
    // check in here returns only from the lambda, so the flag tells the test whether it ran to the
    // end.
    m_prompts->act([this, &reached](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QVERIFY(dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QWidget *field = firstTypingField(dialog);
        QVERIFY2(field, "no field to type into");
        typeInto(field, QStringLiteral("typed"));
        // The answer is set up before the key press because keyClick delivers the event
        // synchronously, so the question is asked and answered before it returns.
        m_prompts->press(QMessageBox::Cancel);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY2(dialog->isVisible(), "Escape dropped the typed entries without asking");
        QCOMPARE(m_prompts->requests().constLast().title, QStringLiteral("Discard Entries?"));
        // Cancel left the form and its entries in place, so the second Escape must ask again, and
        // this time Discard lets it close.
        m_prompts->press(QMessageBox::Discard);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        reached = true;
    });
    open();
    QVERIFY(reached);
    QCOMPARE(m_prompts->unexpected(), 0);
}

QTEST_MAIN(TestFormsAskBeforeEscape)
#include "tst_formsaskbeforeescape.moc"
