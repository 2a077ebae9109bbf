#include "app/SchoolRegistrationBackend.h"
#include "app/SchoolRegistrationDialog.h"
#include "core/platform/AppResources.h"
#include "core/ui/MultiSelectComboBox.h"

#include "support/PromptScript.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace orvanta;

namespace {

// Answers for the catalogue and the store; records what was registered.
class FakeBackend : public SchoolRegistrationBackend
{
public:
    QList<CurriculumOption> options;
    QList<SchoolRegistrationRequest> registered;
    QStringList activated;
    bool storeSucceeds = true;

    FakeBackend()
    {
        options << CurriculumOption{QStringLiteral("kenyan_cbc"), QStringLiteral("Kenyan CBC"),
            QStringLiteral("Kenya / East Africa"), QStringLiteral("KE"), QStringLiteral("Competency based"),
            QStringLiteral("8-Point Rubric"), QStringLiteral("KES")}
                << CurriculumOption{QStringLiteral("british_cambridge"), QStringLiteral("British Cambridge"),
                       QStringLiteral("United Kingdom"), QStringLiteral("GB"),
                       QStringLiteral("IGCSE & A-Level"), QStringLiteral("A*-G"), QStringLiteral("GBP")}
                << CurriculumOption{QStringLiteral("generic"), QStringLiteral("Generic"),
                       QStringLiteral("Global"), QStringLiteral("UN"), QStringLiteral("Any school"),
                       QStringLiteral("Percent"), QStringLiteral("USD")};
    }
    QList<CurriculumOption> curricula() const override { return options; }
    CurriculumOption curriculum(const QString &id) const override
    {
        for (const CurriculumOption &option : options) {
            if (option.id == id)
                return option;
        }
        return options.first();
    }
    bool registerSchool(const SchoolRegistrationRequest &request) override
    {
        registered << request;
        return storeSucceeds;
    }
    void setActiveCurricula(const QStringList &ids) override { activated = ids; }
};

template <typename T> T *child(QObject *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qWarning("no child named %s", name);
    return widget;
}

} // namespace

class TestSchoolRegistrationDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensWithCbcAndSummaryFollowsSelection();
    void refusals_data();
    void refusals();
    void registersWhatWasTyped();
    void successMessageNamesEmailOnlyWhenGiven();
    void failedStoreKeepsTheDialogOpen();
    void cancelStoresNothing();
    void pendingDefaultBackendRefusesRegistration();

private:
    // A dialog filled with a valid registration.
    std::unique_ptr<SchoolRegistrationDialog> filledDialog();

    std::unique_ptr<FakeBackend> m_backend;
};

void TestSchoolRegistrationDialog::initTestCase()
{
    registerAppResources();
}

void TestSchoolRegistrationDialog::init()
{
    m_backend = std::make_unique<FakeBackend>();
    SchoolRegistrationBackend::setCurrent(m_backend.get());
}

void TestSchoolRegistrationDialog::cleanup()
{
    SchoolRegistrationBackend::setCurrent(nullptr);
    m_backend.reset();
}

std::unique_ptr<SchoolRegistrationDialog> TestSchoolRegistrationDialog::filledDialog()
{
    auto dialog = std::make_unique<SchoolRegistrationDialog>();
    child<QLineEdit>(dialog.get(), "schoolNameEdit")->setText(QStringLiteral("  Mwangaza Junior School "));
    child<QLineEdit>(dialog.get(), "principalNameEdit")->setText(QStringLiteral(" Grace Wanjiku "));
    child<QLineEdit>(dialog.get(), "passwordEdit")->setText(QStringLiteral("Secret#2024"));
    child<QLineEdit>(dialog.get(), "confirmPasswordEdit")->setText(QStringLiteral("Secret#2024"));
    return dialog;
}

void TestSchoolRegistrationDialog::opensWithCbcAndSummaryFollowsSelection()
{
    SchoolRegistrationDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Register Your School"));
    auto *combo = child<MultiSelectComboBox>(&dialog, "curriculaCombo");
    auto *summary = child<QLabel>(&dialog, "curriculaSummaryLabel");
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("KE  Kenyan CBC (Kenya / East Africa)"));
    QCOMPARE(combo->selectedItems(), QStringList{QStringLiteral("kenyan_cbc")});
    QCOMPARE(summary->text(),
        QStringLiteral("<b>KE Kenyan CBC:</b> Competency based &bull; <b>Grading:</b> 8-Point Rubric (KES)"));
    QCOMPARE(child<QLineEdit>(&dialog, "adminUsernameEdit")->text(), QStringLiteral("admin"));
    QCOMPARE(child<QLineEdit>(&dialog, "campusEdit")->text(), QStringLiteral("Main Campus"));
    QVERIFY(child<QLabel>(&dialog, "errorLabel")->isHidden());

    combo->setSelectedItems({QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")});
    QVERIFY(summary->text().endsWith(QStringLiteral(
        "<br/><b>Multi-Curriculum School Mode (2 curricula active):</b> Classes, subjects, exams, "
        "and report cards adapt to each student's curriculum.")));
    QVERIFY(summary->text().contains(QStringLiteral("IGCSE &amp; A-Level")));

    combo->clearSelection();
    QCOMPARE(summary->text(),
        QStringLiteral("<b>No curriculum selected:</b> Please select at least one curriculum "
                       "offered at your school."));
}

void TestSchoolRegistrationDialog::refusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("blank school name") << "schoolNameEdit"
                                       << "   "
                                       << "Please enter your school's official name."
                                       << "schoolNameEdit";
    QTest::newRow("no curriculum") << "curriculaCombo"
                                   << ""
                                   << "Please select at least one curriculum offered at your school."
                                   << "curriculaCombo";
    QTest::newRow("email without at sign") << "emailEdit"
                                           << "info.mwangaza.ac.ke"
                                           << "Please enter a valid school email address."
                                           << "emailEdit";
    QTest::newRow("email without full stop") << "emailEdit"
                                             << "info@mwangaza"
                                             << "Please enter a valid school email address."
                                             << "emailEdit";
    QTest::newRow("blank principal") << "principalNameEdit"
                                     << "  "
                                     << "Please enter the Principal or Administrator full name."
                                     << "principalNameEdit";
    QTest::newRow("cleared user name") << "adminUsernameEdit"
                                       << ""
                                       << "Please enter an administrator username."
                                       << "adminUsernameEdit";
    QTest::newRow("password of 7") << "passwordEdit"
                                   << "Secret7"
                                   << "Please choose a strong password with at least 8 characters."
                                   << "passwordEdit";
    QTest::newRow("confirmation differs in case")
        << "confirmPasswordEdit"
        << "secret#2024"
        << "Passwords do not match. Please verify both password fields."
        << "confirmPasswordEdit";
}

void TestSchoolRegistrationDialog::refusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    test::PromptScript prompts;
    auto dialog = filledDialog();
    if (field == QLatin1String("curriculaCombo"))
        child<MultiSelectComboBox>(dialog.get(), "curriculaCombo")->clearSelection();
    else
        dialog->findChild<QLineEdit *>(field)->setText(value);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));

    QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
    auto *error = child<QLabel>(dialog.get(), "errorLabel");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), message);
    QCOMPARE(QApplication::focusWidget()->objectName().isEmpty()
            ? QApplication::focusWidget()->parentWidget()->objectName()
            : QApplication::focusWidget()->objectName(),
        focus);
    QVERIFY(dialog->isVisible());
    QVERIFY(m_backend->registered.isEmpty());
    QCOMPARE(prompts.count(), 0);
}

void TestSchoolRegistrationDialog::registersWhatWasTyped()
{
    test::PromptScript prompts;
    prompts.press(QMessageBox::Ok);
    auto dialog = filledDialog();
    child<QLineEdit>(dialog.get(), "campusEdit")->setText(QStringLiteral("  "));
    child<QLineEdit>(dialog.get(), "mottoEdit")->setText(QStringLiteral(" Light and Learning "));
    child<QLineEdit>(dialog.get(), "countyEdit")->setText(QStringLiteral(" Kiambu "));
    child<QLineEdit>(dialog.get(), "townEdit")->setText(QStringLiteral(" Thika "));
    child<QLineEdit>(dialog.get(), "phoneEdit")->setText(QStringLiteral(" 0712 345678 "));
    child<QLineEdit>(dialog.get(), "adminUsernameEdit")->setText(QStringLiteral(" head "));
    // Exactly 8 characters, blanks included: accepted and kept as typed.
    child<QLineEdit>(dialog.get(), "passwordEdit")->setText(QStringLiteral(" pass wd"));
    child<QLineEdit>(dialog.get(), "confirmPasswordEdit")->setText(QStringLiteral(" pass wd"));
    child<MultiSelectComboBox>(dialog.get(), "curriculaCombo")
        ->setSelectedItems({QStringLiteral("generic"), QStringLiteral("kenyan_cbc")});

    QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(m_backend->registered.size(), 1);
    const SchoolRegistrationRequest r = m_backend->registered.first();
    QCOMPARE(r.schoolName, QStringLiteral("Mwangaza Junior School"));
    QCOMPARE(r.campus, QString());
    QCOMPARE(r.curriculumIds, (QStringList{QStringLiteral("kenyan_cbc"), QStringLiteral("generic")}));
    QCOMPARE(r.principalName, QStringLiteral("Grace Wanjiku"));
    QCOMPARE(r.adminUsername, QStringLiteral("head"));
    QCOMPARE(r.adminPassword, QStringLiteral(" pass wd"));
    QCOMPARE(r.phone, QStringLiteral("0712 345678"));
    QCOMPARE(r.email, QString());
    QCOMPARE(r.motto, QStringLiteral("Light and Learning"));
    QCOMPARE(r.address, QStringLiteral("Thika"));
    QCOMPARE(r.county, QStringLiteral("Kiambu"));
    QVERIFY(r.clearExistingRecords);
    QCOMPARE(m_backend->activated, r.curriculumIds);
    QCOMPARE(dialog->schoolName(), QStringLiteral("Mwangaza Junior School"));
    QCOMPARE(dialog->adminUsername(), QStringLiteral("head"));
    QCOMPARE(dialog->adminPassword(), QStringLiteral(" pass wd"));
    QVERIFY(child<QPushButton>(dialog.get(), "registerButton")->isEnabled());
}

void TestSchoolRegistrationDialog::successMessageNamesEmailOnlyWhenGiven()
{
    {
        test::PromptScript prompts;
        prompts.press(QMessageBox::Ok);
        auto dialog = filledDialog();
        QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
        QCOMPARE(prompts.count(), 1);
        QCOMPARE(prompts.last().kind, PromptKind::Information);
        QCOMPARE(prompts.last().title, QStringLiteral("School Registered"));
        QCOMPARE(prompts.last().parent, dialog.get());
        QCOMPARE(prompts.last().text,
            QStringLiteral("Your school 'Mwangaza Junior School' has been registered.\n\n"
                           "• Curricula: Kenyan CBC\n• Administrator: admin"));
    }
    {
        test::PromptScript prompts;
        prompts.press(QMessageBox::Ok);
        auto dialog = filledDialog();
        child<QLineEdit>(dialog.get(), "emailEdit")->setText(QStringLiteral(" info@mwangaza.ac.ke "));
        child<MultiSelectComboBox>(dialog.get(), "curriculaCombo")
            ->setSelectedItems({QStringLiteral("kenyan_cbc"), QStringLiteral("british_cambridge")});
        QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
        QCOMPARE(prompts.last().text,
            QStringLiteral("Your school 'Mwangaza Junior School' has been registered.\n\n"
                           "• Curricula: Kenyan CBC, British Cambridge\n"
                           "• Administrator: admin\n• Official Email: info@mwangaza.ac.ke"));
        QCOMPARE(m_backend->registered.last().email, QStringLiteral("info@mwangaza.ac.ke"));
    }
}

void TestSchoolRegistrationDialog::failedStoreKeepsTheDialogOpen()
{
    test::PromptScript prompts;
    m_backend->storeSucceeds = false;
    auto dialog = filledDialog();
    dialog->show();
    QTest::mouseClick(child<QPushButton>(dialog.get(), "registerButton"), Qt::LeftButton);
    auto *error = child<QLabel>(dialog.get(), "errorLabel");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(),
        QStringLiteral("Unable to save school registration. Please check your details and try again."));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(m_backend->activated.isEmpty());
    QCOMPARE(prompts.count(), 0);
    QCOMPARE(child<QLineEdit>(dialog.get(), "passwordEdit")->text(), QStringLiteral("Secret#2024"));
    QVERIFY(child<QPushButton>(dialog.get(), "registerButton")->isEnabled());
}

void TestSchoolRegistrationDialog::cancelStoresNothing()
{
    auto dialog = filledDialog();
    dialog->show();
    QTest::mouseClick(child<QPushButton>(dialog.get(), "cancelButton"), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());
    QVERIFY(m_backend->registered.isEmpty());
}

void TestSchoolRegistrationDialog::pendingDefaultBackendRefusesRegistration()
{
    SchoolRegistrationBackend::setCurrent(nullptr);
    test::PromptScript prompts;
    SchoolRegistrationDialog dialog;
    QCOMPARE(child<MultiSelectComboBox>(&dialog, "curriculaCombo")->count(), 0);
    QCOMPARE(SchoolRegistrationBackend::current().registerSchool(SchoolRegistrationRequest()), false);
    QCOMPARE(prompts.count(), 0);
}

QTEST_MAIN(TestSchoolRegistrationDialog)
#include "tst_schoolregistrationdialog.moc"
