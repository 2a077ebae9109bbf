// The Exam Studio AI key forms, saved after another desk (python3 on the
// school file) removed the key they show: the removal stands unless the user
// typed a key of their own, which is then refused naming the field and never
// a key; a field the user changed is saved beside the removal.
#include "app/MainWindow.h"
#include "app/pages/examstudio/ExamStudioPage.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/platform/AppResources.h"
#include "core/ui/Prompt.h"

#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/ShellFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The shown key and the typed key differ, so the value read back tells which of them a save wrote,
// and the prompt's text can be searched for both.
const QString kShownKey = QStringLiteral("AIzaSySHOWNKEY01234567");
const QString kTypedKey = QStringLiteral("AIzaSyTYPEDKEY76543210");

} // namespace

class TestAttackAiKeyRemoved : public QObject, private ShellTestBase
{
    Q_OBJECT

private slots:
    // Runs once, before the first window is built. The per-test setup and teardown come from the
    // fixture through init and cleanup.
    void initTestCase()
    {
        registerAppResources();
        registerRecordMetaTypes();
    }
    void init() { startShellTest(); }
    void cleanup() { finishShellTest(); }
    void aKeyRemovedElsewhereStaysRemoved_data();
    void aKeyRemovedElsewhereStaysRemoved();
};

// The rows cross the form, the way of removal and the user's edit. A save is refused just in the
// two rows where the user typed a key; a typed model, or no edit, goes through beside the removal.
void TestAttackAiKeyRemoved::aKeyRemovedElsewhereStaysRemoved_data()
{
    QTest::addColumn<bool>("personal");
    // How the other desk removes it: the row deleted, or its value emptied.
    QTest::addColumn<QString>("removal");
    QTest::addColumn<QString>("userSets"); // "model", "key" or "" (Save pressed as shown)
    QTest::addColumn<bool>("saved");
    QTest::newRow("school: row deleted, user's model") << false << "DELETE"
                                                       << "model" << true;
    QTest::newRow("school: value emptied, user's model") << false << "EMPTY"
                                                         << "model" << true;
    QTest::newRow("school: row deleted, saved as shown") << false << "DELETE"
                                                         << "" << true;
    QTest::newRow("school: row deleted, user's key") << false << "DELETE"
                                                     << "key" << false;
    QTest::newRow("personal: row deleted, user's model") << true << "DELETE"
                                                         << "model" << true;
    QTest::newRow("personal: value emptied, user's key") << true << "EMPTY"
                                                         << "key" << false;
}

void TestAttackAiKeyRemoved::aKeyRemovedElsewhereStaysRemoved()
{
    QFETCH(bool, personal);
    QFETCH(QString, removal);
    QFETCH(QString, userSets);
    QFETCH(bool, saved);
    ExamAnalyzerEngine &engine = ExamAnalyzerEngine::instance();
    MainWindow::hooks().createPages = createProgramPages;
    MainWindow &w = window(QStringLiteral("Principal"));
    const QString account = DatabaseManager::instance().currentUser().username;
    QString error;
    // Both records are stored before the window is shown, so whichever form the row picks opens on
    // kShownKey. The check of the key field further down fails early if the form did not follow
    // its record.
    QVERIFY2(engine.saveUniversalAiKey(QStringLiteral("Google Gemini"), kShownKey,
                 QStringLiteral("gemini-2.5-flash"), false, &error),
        qPrintable(error));
    QVERIFY2(engine.savePersonalAiKey(account, QStringLiteral("Google Gemini"), kShownKey,
                 QStringLiteral("gemini-2.5-pro"), false, &error),
        qPrintable(error));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.switchToPage(11));
    auto *page = qobject_cast<ExamStudioPage *>(w.pageWidget(11));
    QVERIFY(page);
    page->showAiKeysTab();
    QTest::qWait(50);
    auto *model = child<QLineEdit>(page, personal ? "personalModelEdit" : "schoolModelEdit");
    auto *key = child<QLineEdit>(page, personal ? "personalKeyEdit" : "schoolKeyEdit");
    auto *save = child<QPushButton>(page, personal ? "savePersonalKeyButton" : "saveSchoolKeyButton");
    QVERIFY(model && key && save);
    QCOMPARE(key->text(), kShownKey);

    if (!userSets.isEmpty()) {
        QLineEdit *field = userSets == QLatin1String("model") ? model : key;
        // Selecting first makes the typed characters replace what stands in the field. Without it
        // a typed key would be added to the shown one, and the search for kTypedKey would look for
        // the wrong text.
        field->selectAll();
        // Typed through key events and not setText, because a QLineEdit emits textEdited for
        // typing but not for a text set by code.
        QTest::keyClicks(
            field, userSets == QLatin1String("model") ? QStringLiteral("user-model") : kTypedKey);
    }
    // The personal setting's name ends in the account name in lower case. With another case the
    // SQL below would match no row, and the key would still be there when Save is pressed.
    const QString keySetting = personal ? QStringLiteral("ai_personal_key_%1").arg(account.toLower())
                                        : QStringLiteral("ai_universal_api_key");
    // The write comes after the edit and before Save, with no reload between, so the form still
    // holds the old key at the click. A deleted row and an emptied value must both count as a
    // removal.
    QVERIFY(otherDeskWrites(removal == QLatin1String("DELETE")
            ? QStringLiteral("DELETE FROM school_settings WHERE key = '%1';").arg(keySetting)
            : QStringLiteral("UPDATE school_settings SET value = '' WHERE key = '%1';").arg(keySetting)));

    // The answer is queued before the click, since the save's prompt opens during it. A count of
    // one then shows that the save spoke exactly once.
    m_prompts->accept();
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(m_prompts->count(), 1);
    const PromptRequest said = m_prompts->requests().constLast();
    // An Information prompt stands for a stored save; a prompt of another kind stands for a
    // refusal. Comparing the two booleans covers both sorts of row in one line.
    QCOMPARE(said.kind == PromptKind::Information, saved);
    QVERIFY2(!said.text.contains(kShownKey) && !said.text.contains(kTypedKey), qPrintable(said.text));
    // Read back through the engine and not from the form, so the checks see what is stored. The
    // personal rows rely on the empty account name giving the signed-in user's profile.
    const AiKeyConfiguration stands = engine.aiProfileFor(QString());
    // The removal stands: the key the form showed is never written back.
    QCOMPARE(personal ? stands.personalApiKey : stands.universalApiKey, QString());
    if (userSets == QLatin1String("model"))
        QCOMPARE(personal ? stands.personalModel : stands.universalModel, QStringLiteral("user-model"));
    if (!saved) {
        QVERIFY2(said.text.contains(QStringLiteral("AI key")), qPrintable(said.text));
        // The form shows the key that stands: none.
        QCOMPARE(key->text(), QString());
    }
}

QTEST_MAIN(TestAttackAiKeyRemoved)
#include "tst_attackaikeyremoved.moc"
