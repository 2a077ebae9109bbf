// An attack on the Exam Studio AI key forms, whose boxes follow a stored
// record (the school's key, one account's key): another desk (python3 on the
// school file, or a save of its own for a sealed key) changes a field while
// the user edits another, or the same, with or without a reload between.
// The user's edit must stand, and Save must not undo the other desk's
// change; both changing one field refuses, naming it and never a key.
#include "app/MainWindow.h"
#include "app/pages/examstudio/ExamStudioPage.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppResources.h"
#include "core/ui/Prompt.h"

#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/ShellFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

const QString kAiFormOldKey = QStringLiteral("AIzaSyOLDKEY0123456789");
const QString kAiFormDeskKey = QStringLiteral("AIzaSyDESKKEY987654321");
const QString kAiFormUserKey = QStringLiteral("AIzaSyUSERKEY555555555");

} // namespace

class TestAttackAiKeyForm : public QObject, private ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerAppResources();
        registerRecordMetaTypes();
    }
    void init() { startShellTest(); }
    void cleanup() { finishShellTest(); }
    void aSaveKeepsAnotherDesksChangeAndTheUsersEdit_data();
    void aSaveKeepsAnotherDesksChangeAndTheUsersEdit();
    void aModelTypedForAGoneAccountIsNotAnothers();

private:
    void reloadAsAPostingDoes(MainWindow &w);
};

void TestAttackAiKeyForm::reloadAsAPostingDoes(MainWindow &w)
{
    auto *timer = w.findChild<QTimer *>(QStringLiteral("lanRefreshTimer"));
    QVERIFY(timer);
    emit SchoolLanServer::instance()->lanActionExecuted(QStringLiteral("A phone posted"));
    QVERIFY(timer->isActive());
    QTRY_VERIFY(!timer->isActive());
    QTest::qWait(200);
}

void TestAttackAiKeyForm::aSaveKeepsAnotherDesksChangeAndTheUsersEdit_data()
{
    QTest::addColumn<bool>("personal");    // the personal form, else the school's
    QTest::addColumn<QString>("deskSets"); // the field another desk changes: "model" or "key"
    QTest::addColumn<QString>("userSets"); // the field the user changes: "flag", "model" or "key"
    QTest::addColumn<bool>("reload");      // the window reloads between
    QTest::addColumn<bool>("saved");
    for (bool reload : {false, true}) {
        const QString when = reload ? QStringLiteral(", a reload between") : QString();
        QTest::newRow(qPrintable(QStringLiteral("school: desk's model, user's tick") + when))
            << false << "model"
            << "flag" << reload << true;
        QTest::newRow(qPrintable(QStringLiteral("school: desk's key, user's model") + when))
            << false << "key"
            << "model" << reload << true;
        QTest::newRow(qPrintable(QStringLiteral("school: both the model") + when))
            << false << "model"
            << "model" << reload << false;
        QTest::newRow(qPrintable(QStringLiteral("school: both the key") + when)) << false << "key"
                                                                                 << "key" << reload << false;
        QTest::newRow(qPrintable(QStringLiteral("personal: desk's model, user's tick") + when))
            << true << "model"
            << "flag" << reload << true;
    }
    QTest::newRow("personal: both the model") << true << "model"
                                              << "model" << false << false;
}

void TestAttackAiKeyForm::aSaveKeepsAnotherDesksChangeAndTheUsersEdit()
{
    QFETCH(bool, personal);
    QFETCH(QString, deskSets);
    QFETCH(QString, userSets);
    QFETCH(bool, reload);
    QFETCH(bool, saved);
    ExamAnalyzerEngine &engine = ExamAnalyzerEngine::instance();
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    const QString account = DatabaseManager::instance().currentUser().username;
    QString error;
    QVERIFY2(engine.saveUniversalAiKey(QStringLiteral("Google Gemini"), kAiFormOldKey,
                 QStringLiteral("gemini-2.5-flash"), false, &error),
        qPrintable(error));
    QVERIFY2(engine.savePersonalAiKey(account, QStringLiteral("Google Gemini"), kAiFormOldKey,
                 QStringLiteral("gemini-2.5-pro"), false, &error),
        qPrintable(error));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(11));
    auto *page = qobject_cast<ExamStudioPage *>(w.pageWidget(11));
    QVERIFY(page);
    page->showAiKeysTab();
    QTest::qWait(50);
    const char *prefix = personal ? "personal" : "school";
    auto *model = child<QLineEdit>(page, personal ? "personalModelEdit" : "schoolModelEdit");
    auto *key = child<QLineEdit>(page, personal ? "personalKeyEdit" : "schoolKeyEdit");
    auto *flag = child<QCheckBox>(page, personal ? "preferPersonalCheck" : "allowTeachersCheck");
    auto *save = child<QPushButton>(page, personal ? "savePersonalKeyButton" : "saveSchoolKeyButton");
    QVERIFY2(model && key && flag && save, prefix);
    QCOMPARE(key->text(), kAiFormOldKey);

    // The user's edit, as typed or clicked.
    if (userSets == QLatin1String("flag")) {
        QTest::mouseClick(flag, Qt::LeftButton, {}, QPoint(6, flag->height() / 2));
        QVERIFY(flag->isChecked());
    } else {
        QLineEdit *field = userSets == QLatin1String("model") ? model : key;
        field->selectAll();
        QTest::keyClicks(
            field, userSets == QLatin1String("model") ? QStringLiteral("user-model") : kAiFormUserKey);
    }
    // Another desk's change meanwhile.
    const QString modelSetting = personal ? QStringLiteral("ai_personal_model_%1").arg(account.toLower())
                                          : QStringLiteral("ai_universal_model");
    if (deskSets == QLatin1String("model")) {
        QVERIFY(otherDeskWrites(
            QStringLiteral("UPDATE school_settings SET value = 'desk-model' WHERE key = '%1';")
                .arg(modelSetting)));
    } else {
        // A key is stored sealed with the school's key: another desk's save.
        QVERIFY2(engine.saveUniversalAiKey(QStringLiteral("Google Gemini"), kAiFormDeskKey,
                     QStringLiteral("gemini-2.5-flash"), false, &error),
            qPrintable(error));
    }
    if (reload)
        reloadAsAPostingDoes(w);
    m_prompts->accept();
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(m_prompts->count(), 1);
    const PromptRequest said = m_prompts->requests().constLast();

    const AiKeyConfiguration stands = engine.aiProfileFor(QString());
    const QString storedModel = personal ? stands.personalModel : stands.universalModel;
    const QString storedKey = personal ? stands.personalApiKey : stands.universalApiKey;
    const bool storedFlag = personal ? stands.preferPersonal : stands.allowTeachersUniversal;
    QCOMPARE(said.kind == PromptKind::Information, saved);
    // Another desk's change stands whatever the save did.
    if (deskSets == QLatin1String("model"))
        QCOMPARE(storedModel, QStringLiteral("desk-model"));
    else
        QCOMPARE(storedKey, kAiFormDeskKey);
    if (saved) {
        // The user's edit is stored.
        if (userSets == QLatin1String("flag"))
            QVERIFY(storedFlag);
        else if (userSets == QLatin1String("model"))
            QCOMPARE(storedModel, QStringLiteral("user-model"));
    } else {
        // Refused, naming the field; the user's text stays in the form, and
        // no key is ever named.
        QVERIFY2(!said.text.contains(kAiFormDeskKey) && !said.text.contains(kAiFormUserKey)
                && !said.text.contains(kAiFormOldKey),
            qPrintable(said.text));
        QVERIFY2(said.text.contains(
                     userSets == QLatin1String("key") ? QStringLiteral("AI key") : QStringLiteral("model")),
            qPrintable(said.text));
        if (userSets == QLatin1String("model"))
            QCOMPARE(model->text(), QStringLiteral("user-model"));
        // A second save writes the user's value knowingly.
        if (userSets == QLatin1String("key"))
            QCOMPARE(key->text(), kAiFormDeskKey);
        QLineEdit *field = userSets == QLatin1String("model") ? model : key;
        const QString mine
            = userSets == QLatin1String("model") ? QStringLiteral("user-model") : kAiFormUserKey;
        field->selectAll();
        QTest::keyClicks(field, mine);
        m_prompts->accept();
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(m_prompts->requests().constLast().kind, PromptKind::Information);
        const AiKeyConfiguration after = engine.aiProfileFor(QString());
        QCOMPARE(userSets == QLatin1String("model")
                ? (personal ? after.personalModel : after.universalModel)
                : (personal ? after.personalApiKey : after.universalApiKey),
            mine);
    }
}

// The Principal types a personal model for a teacher's account; another
// desk removes that teacher's account name. The reload shows another
// account's key (or none): the typed model was for the teacher, and is not
// shown as the other account's, which a save would store.
void TestAttackAiKeyForm::aModelTypedForAGoneAccountIsNotAnothers()
{
    ExamAnalyzerEngine &engine = ExamAnalyzerEngine::instance();
    QVERIFY(otherDeskWrites(QStringLiteral(
        "INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, qualification, "
        "network_username) VALUES ('STF-900', 'Otieno Achieng', 'TSC-9', 'Sciences', '0700000000', "
        "'o@example.org', 'BEd', 'otieno');")));
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    QString error;
    QVERIFY2(
        engine.savePersonalAiKey(DatabaseManager::instance().currentUser().username,
            QStringLiteral("Google Gemini"), kAiFormOldKey, QStringLiteral("principal-model"), false, &error),
        qPrintable(error));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(11));
    auto *page = qobject_cast<ExamStudioPage *>(w.pageWidget(11));
    QVERIFY(page);
    page->showAiKeysTab();
    QTest::qWait(50);
    auto *account = child<QComboBox>(page, "teacherAccountCombo");
    auto *model = child<QLineEdit>(page, "personalModelEdit");
    QVERIFY(account && model);
    const int otieno = account->findData(QStringLiteral("otieno"));
    QVERIFY(otieno >= 0);
    account->setCurrentIndex(otieno);
    emit account->activated(otieno);
    model->setFocus();
    model->selectAll();
    QTest::keyClicks(model, QStringLiteral("otieno-model"));

    QVERIFY(otherDeskWrites(
        QStringLiteral("UPDATE staff SET network_username = '' WHERE staff_no = 'STF-900';")));
    reloadAsAPostingDoes(w);
    QVERIFY(account->currentData().toString() != QLatin1String("otieno"));
    QVERIFY2(model->text() != QLatin1String("otieno-model"), qPrintable(account->currentText()));
}

QTEST_MAIN(TestAttackAiKeyForm)
#include "tst_attackaikeyform.moc"
