/*
 * Checks how the exam engine stores a school-wide AI key and per-account AI keys, and how it picks
 * the one a user gets. Tests save through the engine, then look at the result from three sides:
 * the profile the engine returns, the raw rows in school_settings, and the entries in audit_logs.
 * Refused saves must leave the rows and the audit count as they were. The tests act through the
 * engine singleton and the signed-in user, so each starts by signing in as a Principal on a new
 * database, and some sign in again with another role or with none.
 */
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolSeal.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The two keys differ in every part the tests look at, so a mix-up between school and personal key
// shows in the comparison. The beginning of the personal one is also searched for in the audit
// log.
const QString kSchoolKey = QStringLiteral("AIzaSyA-school-key-0123456789abcdef");
const QString kPersonalKey = QStringLiteral("sk-proj-personal-key-0123456789");

// Reads the row past the engine, so a sealed key comes back as its sealed text. A null value and
// an empty one both read as an empty string here.
QString settingRow(const QString &key)
{
    return scalarOf(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"), {key}).toString();
}

// Taken before a save that should be refused and compared afterwards; an equal count shows that
// the refusal logged nothing.
int auditRows()
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs")).toInt();
}

ExamAnalyzerEngine &engine()
{
    return ExamAnalyzerEngine::instance();
}

} // namespace

// Qt Test runs the private slots by name: a slot ending in _data supplies the rows for the test of
// the same name, and init and cleanup surround each row, so rows don't see each other's settings.
class TestExamAiKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void profileWithoutSettings();
    void sourceChoice_data();
    void sourceChoice();
    void personalKeyFoundWhateverTheCaseOfTheName();
    void nobodySignedInHasNoPersonalKey();
    void personalKeyWithoutAccountIsNotStored();
    void keysAreStoredEncryptedAndNeverAudited();
    void emptyFieldsAreStoredAsGiven();
    void keyThatCannotBeEncryptedIsNotStored();
    void keysAreTheSchoolsAtEveryDesk_data();
    void keysAreTheSchoolsAtEveryDesk();
    void failedSaveStoresNothing();
    void teacherSetsOnlyOwnKey();
    void keyWithLineBreakWasStored_data();
    void keyWithLineBreakWasStored();
    void masking_data();
    void masking();

private:
    // Owns the test's surroundings from init to cleanup; the tests themselves never touch it.
    std::unique_ptr<TestEnvironment> env;
};

// The environment has to stand before the database is made in it, and the database before anyone
// signs in. The account name motieno matters: tests that ask for the profile of an empty name
// expect this account's settings.
void TestExamAiKeys::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // A head role, who may set the school key and any account's key.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Mary Otieno"), 9, QStringLiteral("motieno"));
}

void TestExamAiKeys::cleanup()
{
    env.reset();
}

// Fixes the defaults for a file with no AI settings. Provider and model names are filled in for
// both key kinds although neither has a key, and the active source is then the built-in generator,
// which needs none.
void TestExamAiKeys::profileWithoutSettings()
{
    const AiKeyConfiguration p = engine().aiProfileFor(QString());
    QCOMPARE(p.userName, QStringLiteral("motieno"));
    QCOMPARE(p.universalProvider, QStringLiteral("Google Gemini"));
    QCOMPARE(p.universalModel, QStringLiteral("gemini-2.5-flash"));
    QCOMPARE(p.personalProvider, QStringLiteral("Google Gemini"));
    QCOMPARE(p.personalModel, QStringLiteral("gemini-2.5-pro"));
    QCOMPARE(p.allowTeachersUniversal, true);
    QCOMPARE(p.preferPersonal, false);
    QCOMPARE(p.activeSource, QStringLiteral("BUILTIN_CURRICULUM_AI"));
    QCOMPARE(p.activeProvider, QStringLiteral("Built-in Curriculum Question Generator"));
    QCOMPARE(p.activeModel, QStringLiteral("curriculum-question-bank"));
    QCOMPARE(p.activeKeyMasked, QStringLiteral("OFFLINE-READY"));
}

// Each row gives two keys present or absent, two flags, and the source that must win. The school
// key wins when teachers may use it, unless an own key exists and is preferred; an own key also
// wins when the school key is barred or absent.
void TestExamAiKeys::sourceChoice_data()
{
    QTest::addColumn<bool>("schoolKey");
    QTest::addColumn<bool>("allowTeachers");
    QTest::addColumn<bool>("personalKey");
    QTest::addColumn<bool>("preferPersonal");
    QTest::addColumn<QString>("source");
    QTest::newRow("school key allowed") << true << true << false << false << "UNIVERSAL_SCHOOL_KEY";
    // The signed-in user is a Principal, yet the flag still withholds the school key from the
    // profile.
    QTest::newRow("school key not allowed") << true << false << false << false << "BUILTIN_CURRICULUM_AI";
    QTest::newRow("both keys, school first") << true << true << true << false << "UNIVERSAL_SCHOOL_KEY";
    QTest::newRow("both keys, own preferred") << true << true << true << true << "PERSONAL_TEACHER_KEY";
    QTest::newRow("both keys, school not allowed")
        << true << false << true << false << "PERSONAL_TEACHER_KEY";
    QTest::newRow("own key only") << false << true << true << false << "PERSONAL_TEACHER_KEY";
}

void TestExamAiKeys::sourceChoice()
{
    QFETCH(bool, schoolKey);
    QFETCH(bool, allowTeachers);
    QFETCH(bool, personalKey);
    QFETCH(bool, preferPersonal);
    QFETCH(QString, source);
    // An absent key is saved as an empty string with its provider and model still filled in, so
    // the choice must rest on the key itself and not on whether settings were saved.
    QVERIFY(engine().saveUniversalAiKey(QStringLiteral("OpenAI"), schoolKey ? kSchoolKey : QString(),
        QStringLiteral("gpt-4o-mini"), allowTeachers));
    QVERIFY(engine().savePersonalAiKey(QStringLiteral("motieno"), QStringLiteral("Anthropic Claude"),
        personalKey ? kPersonalKey : QString(), QStringLiteral("claude-x"), preferPersonal));

    const AiKeyConfiguration p = engine().aiProfileFor(QString());
    QCOMPARE(p.activeSource, source);
    // Provider, model and masked key must all come from the winning side. The two sides are saved
    // with different values, so a profile mixing them fails.
    if (source == QLatin1String("PERSONAL_TEACHER_KEY")) {
        QCOMPARE(p.activeProvider, QStringLiteral("Anthropic Claude"));
        QCOMPARE(p.activeModel, QStringLiteral("claude-x"));
        QCOMPARE(p.activeKeyMasked, ExamAnalyzerEngine::maskedKeyText(kPersonalKey));
    } else if (source == QLatin1String("UNIVERSAL_SCHOOL_KEY")) {
        QCOMPARE(p.activeProvider, QStringLiteral("OpenAI"));
        QCOMPARE(p.activeModel, QStringLiteral("gpt-4o-mini"));
        QCOMPARE(p.activeKeyMasked, ExamAnalyzerEngine::maskedKeyText(kSchoolKey));
    }
    // Both keys are reported whichever source won. In the row where the school key is not allowed,
    // the source is the built-in one but universalApiKey still holds the school key.
    QCOMPARE(p.universalApiKey, schoolKey ? kSchoolKey : QString());
    QCOMPARE(p.personalApiKey, personalKey ? kPersonalKey : QString());
}

// The account name is trimmed and lowercased before it becomes part of the setting's name, so the
// padded mixed-case name ends up in the row for motieno, and a lookup in capitals finds it.
void TestExamAiKeys::personalKeyFoundWhateverTheCaseOfTheName()
{
    QVERIFY(engine().savePersonalAiKey(QStringLiteral("  MOtieno "), QStringLiteral("OpenAI"), kPersonalKey,
        QStringLiteral("gpt-4o"), false));
    QCOMPARE(settingRow(QStringLiteral("ai_personal_provider_motieno")), QStringLiteral("OpenAI"));
    QCOMPARE(engine().aiProfileFor(QStringLiteral("MOTIENO")).personalApiKey, kPersonalKey);
    // An empty name means the signed-in account. Preference was saved as false, but with no school
    // key present the own key is used all the same.
    const AiKeyConfiguration own = engine().aiProfileFor(QString());
    QCOMPARE(own.activeSource, QStringLiteral("PERSONAL_TEACHER_KEY"));
    QCOMPARE(own.personalApiKey, kPersonalKey);
    // Another account sees nothing of it.
    QCOMPARE(
        engine().aiProfileFor(QStringLiteral("grace")).activeSource, QStringLiteral("BUILTIN_CURRICULUM_AI"));
}

// A key is first stored for the admin account, so a lookup that fell back to that name when nobody
// is signed in would return a key and fail here.
void TestExamAiKeys::nobodySignedInHasNoPersonalKey()
{
    QVERIFY(engine().savePersonalAiKey(
        QStringLiteral("admin"), QStringLiteral("OpenAI"), kPersonalKey, QStringLiteral("gpt-4o"), true));
    signInAs(QString(), QString(), 0, QString());
    const AiKeyConfiguration p = engine().aiProfileFor(QString());
    QCOMPARE(p.userName, QString());
    QCOMPARE(p.personalApiKey, QString());
    QCOMPARE(p.activeSource, QStringLiteral("BUILTIN_CURRICULUM_AI"));
}

// A name of blanks only is refused with a message, and the message must not repeat the key.
void TestExamAiKeys::personalKeyWithoutAccountIsNotStored()
{
    const int before = auditRows();
    QString error;
    QCOMPARE(engine().savePersonalAiKey(QStringLiteral("  "), QStringLiteral("OpenAI"), kPersonalKey,
                 QStringLiteral("gpt-4o"), true, &error),
        false);
    QVERIFY(!error.isEmpty());
    QVERIFY(!error.contains(kPersonalKey));
    // In LIKE an underscore matches any single character, so the pattern is slightly wider than it
    // looks; a count of zero still rules out every personal setting.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key LIKE 'ai_personal_%'"))
                 .toInt(),
        0);
    QCOMPARE(auditRows(), before);
}

void TestExamAiKeys::keysAreStoredEncryptedAndNeverAudited()
{
    // A key pasted into the model field by mistake must not reach the log either.
    QVERIFY(engine().saveUniversalAiKey(
        QStringLiteral("OpenAI"), QString(QStringLiteral("  ") + kSchoolKey), kSchoolKey, false));
    // Sealed with the school's key, which every desk of the school reads.
    const QString stored = settingRow(QStringLiteral("ai_universal_api_key"));
    // Three separate checks: the text carries the seal's prefix, the key is not readable in it,
    // and opening it under the same setting name gives the key without the blanks it was typed
    // with.
    QVERIFY(stored.startsWith(SchoolSeal::kPrefix));
    QVERIFY(!stored.contains(kSchoolKey));
    QCOMPARE(SchoolSeal::open(stored, QStringLiteral("ai_universal_api_key")).value, kSchoolKey);
    QCOMPARE(settingRow(QStringLiteral("ai_allow_teachers_universal")), QStringLiteral("0"));
    // The model field held the key's own text, so the entry shows asterisks in its place.
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("AI_CONFIG"),
            QStringLiteral("Updated School AI Settings (OpenAI / ***, Teachers "
                           "Allowed: NO)")));

    // The provider is stored trimmed, while the audit text keeps the blanks as they were typed,
    // which is why the expected entry has two spaces after OpenAI.
    QVERIFY(engine().saveUniversalAiKey(
        QStringLiteral(" OpenAI "), kSchoolKey, QStringLiteral("gpt-4o-mini"), true));
    QCOMPARE(settingRow(QStringLiteral("ai_universal_provider")), QStringLiteral("OpenAI"));
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("AI_CONFIG"),
            QStringLiteral("Updated School AI Settings ( OpenAI  / gpt-4o-mini, Teachers Allowed: YES)")));

    // A head role sets another account's key. Both the setting names and the audit entry use the
    // lowercased form, grace.
    QVERIFY(engine().savePersonalAiKey(
        QStringLiteral("Grace"), QStringLiteral("OpenAI"), kPersonalKey, QStringLiteral("gpt-4o"), true));
    QVERIFY(settingRow(QStringLiteral("ai_personal_key_grace")).startsWith(SchoolSeal::kPrefix));
    QCOMPARE(settingRow(QStringLiteral("ai_prefer_personal_grace")), QStringLiteral("1"));
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("AI_TEACHER_KEY"),
            QStringLiteral("Updated Personal AI Settings for grace (OpenAI / "
                           "gpt-4o)")));
    // The personal key is searched by its beginning only, so a cut-off copy in the log would be
    // found as well as a whole one.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM audit_logs WHERE details LIKE ? OR details LIKE ?"),
            {QString(QStringLiteral("%") + kSchoolKey + QLatin1Char('%')), QStringLiteral("%sk-proj-%")})
            .toInt(),
        0);
}

void TestExamAiKeys::emptyFieldsAreStoredAsGiven()
{
    // A working key goes in first, so the empty save has something to clear and the change of
    // source can be seen.
    QVERIFY(engine().saveUniversalAiKey(
        QStringLiteral("OpenAI"), kSchoolKey, QStringLiteral("gpt-4o-mini"), true));
    QCOMPARE(engine().aiProfileFor(QString()).activeSource, QStringLiteral("UNIVERSAL_SCHOOL_KEY"));

    QVERIFY(engine().saveUniversalAiKey(QString(), QString(), QString(), true));
    // An empty key reads back as empty text, not as a sealed blank.
    QCOMPARE(settingRow(QStringLiteral("ai_universal_api_key")), QString());
    const AiKeyConfiguration p = engine().aiProfileFor(QString());
    QCOMPARE(p.universalApiKey, QString());
    QCOMPARE(p.universalProvider, QString()); // stored empty, not the default
    QCOMPARE(p.universalModel, QString());
    QCOMPARE(p.activeSource, QStringLiteral("BUILTIN_CURRICULUM_AI"));
}

void TestExamAiKeys::keyThatCannotBeEncryptedIsNotStored()
{
    // This save succeeds without the school's sealing key because there is no AI key to seal. It
    // leaves a known provider behind for the comparison after the refused save.
    QVERIFY(engine().saveUniversalAiKey(
        QStringLiteral("OpenAI"), QString(), QStringLiteral("gpt-4o-mini"), true));
    // Counted after the first save, since a successful save writes an audit entry of its own.
    const int before = auditRows();
    // The school holds no key for its secrets yet, and its file refuses the
    // one made now: nothing can be sealed.
    execOrFail(
        QStringLiteral("CREATE TRIGGER no_seal_key BEFORE INSERT ON school_settings "
                       "WHEN NEW.key = 'lan_pairing_seal_key' BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    QString error;
    QCOMPARE(engine().saveUniversalAiKey(
                 QStringLiteral("Anthropic"), kSchoolKey, QStringLiteral("claude-x"), false, &error),
        false);
    // The caller learns that encryption failed, and the message must not carry the key. The
    // provider must still be OpenAI, not Anthropic: a failed sealing stops the whole save, not
    // just the key's value.
    QVERIFY2(error.startsWith(QLatin1String("Could not encrypt the AI key: ")), qPrintable(error));
    QVERIFY(!error.contains(kSchoolKey));
    QCOMPARE(settingRow(QStringLiteral("ai_universal_api_key")), QString());
    QCOMPARE(settingRow(QStringLiteral("ai_universal_provider")), QStringLiteral("OpenAI"));
    QCOMPARE(auditRows(), before);
}

// Another desk (a process of its own) leaves an AI key in the file in one
// of the forms a desk meets. This desk reads what it can, whatever its
// workstation; a save of the form as shown here seals an older form again
// with the school's key, and never writes over a key it cannot read (it
// showed as none), unless a new one is typed.
void TestExamAiKeys::keysAreTheSchoolsAtEveryDesk_data()
{
    // The setting's name selects both which save is used and which profile field is read. The form
    // says how the other desk left the value, and the last two columns say what this desk should
    // make of it.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("anotherWorkstation"); // this desk's key is not the sealing desk's
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("resealed");
    for (const char *setting : {"ai_universal_api_key", "ai_personal_key_motieno"}) {
        // Already in the school's form, so there is nothing to convert, even at a workstation with
        // a different key of its own.
        QTest::addRow("%s, sealed with the school's key, read at another workstation", setting)
            << setting << "school" << true << true << false;
        QTest::addRow("%s, an older desk's seal, this workstation's", setting)
            << setting << "workstation" << false << true << true;
        // Sealed with a workstation key this desk lacks: it reads as no key, and the stored text
        // must survive a save.
        QTest::addRow("%s, an older desk's seal, another workstation's", setting)
            << setting << "workstation" << true << false << false;
    }
    // The value has the school's form, but the key that opens it is deleted, so it is unreadable
    // without any change of workstation.
    QTest::newRow("the school's key removed at another desk") << "ai_universal_api_key"
                                                              << "key gone" << false << false << false;
    QTest::newRow("in clear, from an older program") << "ai_universal_api_key"
                                                     << "clear" << false << true << true;
}

void TestExamAiKeys::keysAreTheSchoolsAtEveryDesk()
{
    QFETCH(QString, setting);
    QFETCH(QString, form);
    QFETCH(bool, anotherWorkstation);
    QFETCH(bool, readable);
    QFETCH(bool, resealed);
    // Selects the school or the personal side for both helpers below, so one test body serves both
    // settings.
    const bool school = setting == QLatin1String("ai_universal_api_key");
    // The form's save as the page makes it: the key field holds what this
    // desk read of the key.
    const auto saveAsShown = [&](const QString &typed) {
        QString error;
        const bool saved = school
            ? engine().saveUniversalAiKey(
                QStringLiteral("OpenAI"), typed, QStringLiteral("gpt-4o"), true, &error)
            : engine().savePersonalAiKey(QStringLiteral("motieno"), QStringLiteral("OpenAI"), typed,
                QStringLiteral("gpt-4o"), true, &error);
        // A failed check returns from this lambda only, not from the test, so the caller has to
        // ask whether the test has failed.
        QVERIFY2(saved, qPrintable(error));
    };
    // Asks the engine afresh each time, so it shows what this desk can read at that moment; an
    // unreadable key comes out empty.
    const auto keyRead = [&] {
        const AiKeyConfiguration profile = engine().aiProfileFor(QStringLiteral("motieno"));
        return school ? profile.universalApiKey : profile.personalApiKey;
    };
    // The other desk's script uses UPDATE, which changes nothing when the row is missing. This
    // save creates the row first.
    saveAsShown(QStringLiteral("made-here-first"));
    const QString secret = QStringLiteral("ai-key-of-the-other-desk");
    // Stays as plain text for the clear form; the other forms replace it with sealed text.
    QString stored = secret;
    // The sealing is done in this process, with the setting's name as its second input, and only
    // the finished text is handed to the other desk to write.
    if (form == QLatin1String("school") || form == QLatin1String("key gone"))
        QVERIFY(SchoolSeal::seal(secret, setting, &stored));
    else if (form == QLatin1String("workstation"))
        QVERIFY(SecurityUtils::encryptSettingValue(secret, &stored));
    QString script
        = QStringLiteral("UPDATE school_settings SET value = '%1' WHERE key = '%2';").arg(stored, setting);
    if (form == QLatin1String("key gone"))
        script += QStringLiteral("DELETE FROM school_settings WHERE key = 'lan_pairing_seal_key';");
    // The write comes from outside, so the engine has to notice a value it did not save itself.
    QVERIFY(otherDeskWrites(script));
    if (anotherWorkstation) {
        // This desk's own workstation key, made if it had none, is set aside.
        (void)SecurityUtils::encryptSettingValue(QStringLiteral("made"));
        // Must come after the value was sealed, as the workstation form needs the old key. The
        // cache is then cleared too; otherwise the key still held in memory could open the value
        // and the desk would not count as another one.
        QVERIFY(SecurityUtils::setAsideWorkstationKeyFile());
        SecurityUtils::resetWorkstationKeyCacheForTests();
    }
    QCOMPARE(keyRead(), readable ? secret : QString());

    // Saves back exactly what was read. For an unreadable key that is an empty string, which here
    // has to mean "leave it alone" and not "clear it".
    saveAsShown(keyRead());
    // Needed because a failed check inside saveAsShown does not end this function; the comparisons
    // below would only add misleading failures.
    if (QTest::currentTestFailed())
        return;
    const QString after = settingRow(setting);
    // An older form must now have the school's prefix and open to the same secret. A key already
    // in the school's form is compared by its opened value, since sealing again may give different
    // text. An unreadable one must match the stored text character for character.
    if (resealed) {
        QVERIFY2(after.startsWith(SchoolSeal::kPrefix), qPrintable(after));
        QCOMPARE(SchoolSeal::open(after, setting).value, secret);
    } else if (readable) {
        QCOMPARE(SchoolSeal::open(after, setting).value, secret);
    } else {
        QCOMPARE(after, stored);
    }
    QCOMPARE(keyRead(), readable ? secret : QString());

    // A key typed here replaces what stands, readable or not.
    saveAsShown(QStringLiteral("typed-here"));
    QCOMPARE(SchoolSeal::open(settingRow(setting), setting).value, QStringLiteral("typed-here"));
    QCOMPARE(keyRead(), QStringLiteral("typed-here"));
}

void TestExamAiKeys::failedSaveStoresNothing()
{
    // The store refuses the last value of the save: the ones before it and
    // the audit entry must not stay behind.
    execOrFail(QStringLiteral("CREATE TRIGGER refuse_flag BEFORE INSERT ON school_settings "
                              "WHEN NEW.key = 'ai_prefer_personal_motieno' "
                              "BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END"));
    // No setting has been saved yet, so storing the flag is an insert and the trigger fires.
    const int before = auditRows();
    QString error;
    QCOMPARE(engine().savePersonalAiKey(QStringLiteral("motieno"), QStringLiteral("OpenAI"), kPersonalKey,
                 QStringLiteral("gpt-4o"), true, &error),
        false);
    // The database's own refusal text reaches the caller.
    QVERIFY(error.contains(QStringLiteral("read-only")));
    // Provider, model and key must be gone too, so the values of one save stand or fall together.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key LIKE 'ai_personal_%'"))
                 .toInt(),
        0);
    QCOMPARE(auditRows(), before);
}

void TestExamAiKeys::teacherSetsOnlyOwnKey()
{
    // The same account as in init with a lower role, so only the role can account for the
    // refusals.
    signInAs(QStringLiteral("Teacher"), QStringLiteral("Mary Otieno"), 9, QStringLiteral("motieno"));
    const int before = auditRows();
    QString error;
    QVERIFY(!engine().saveUniversalAiKey(
        QStringLiteral("OpenAI"), kSchoolKey, QStringLiteral("gpt-4o-mini"), true, &error));
    // The refusal names a role that may set the school key.
    QVERIFY(error.contains(QStringLiteral("Principal")));
    QVERIFY(!engine().savePersonalAiKey(
        QStringLiteral("grace"), QStringLiteral("OpenAI"), kPersonalKey, QStringLiteral("gpt-4o"), true));
    // Covers both attempts at once: neither the school's settings nor those of grace were touched.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key LIKE 'ai_%'")).toInt(), 0);
    QCOMPARE(auditRows(), before);

    // Ownership is decided regardless of letter case, so a teacher typing the own name in another
    // case is still let through.
    QVERIFY(engine().savePersonalAiKey(
        QStringLiteral("MOtieno"), QStringLiteral("OpenAI"), kPersonalKey, QStringLiteral("gpt-4o"), true));
    QCOMPARE(engine().aiProfileFor(QString()).personalApiKey, kPersonalKey);
}

void TestExamAiKeys::keyWithLineBreakWasStored_data()
{
    // Covers both kinds of save, with the bad character inside the key, where trimming the ends
    // would not remove it.
    QTest::addColumn<bool>("personal");
    QTest::addColumn<QString>("key");
    QTest::newRow("school key, CR LF and a header") << false << kSchoolKey + QStringLiteral("\r\nX-Evil: 1");
    QTest::newRow("personal key, LF inside") << true << QStringLiteral("sk-proj\nsecret");
    // QString keeps a NUL in the middle of its text, so the engine receives the whole string and
    // not one cut short there.
    QTest::newRow("school key, NUL") << false << kSchoolKey + QChar(0) + QStringLiteral("x");
}

// A key with a control character inside must be refused by either save, with one and the same
// message, before any setting or audit entry is written.
void TestExamAiKeys::keyWithLineBreakWasStored()
{
    QFETCH(bool, personal);
    QFETCH(QString, key);
    const int before = auditRows();
    QString error;
    const bool saved = personal ? engine().savePersonalAiKey(QStringLiteral("grace"),
                           QStringLiteral("OpenAI"), key, QStringLiteral("gpt-4o"), true, &error)
                                : engine().saveUniversalAiKey(QStringLiteral("OpenAI"), key,
                                    QStringLiteral("gpt-4o-mini"), true, &error);
    QCOMPARE(saved, false);
    QCOMPARE(error,
        QStringLiteral(
            "The AI key contains a line break or another control character; remove it and save again."));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key LIKE 'ai_%'")).toInt(), 0);
    QCOMPARE(auditRows(), before);
}

// Expected form: the first six characters, eight bullets, the last four. The bullet count is
// fixed, so the masked text does not give away the key's length.
void TestExamAiKeys::masking_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("masked");
    const QString bullets(8, QChar(0x2022));
    QTest::newRow("twenty characters")
        << "abcdef0123456789wxyz" << QString(QStringLiteral("abcdef") + bullets + "wxyz");
    // At eight characters nothing is shown, as six and four would together reveal the whole key.
    QTest::newRow("eight characters") << "12345678" << bullets;
    // The shortest key shown in part: the first six are 123456 and the last four 6789, so the 6
    // appears on both sides.
    QTest::newRow("nine characters overlap")
        << "123456789" << QString(QStringLiteral("123456") + bullets + "6789");
    // Blanks alone count as no key at all.
    QTest::newRow("blanks") << "   "
                            << "(Not Configured)";
    // The blanks and the newline are dropped before the ends are taken, so the result equals that
    // of the first row.
    QTest::newRow("trimmed first") << "  abcdef0123456789wxyz\n"
                                   << QString(QStringLiteral("abcdef") + bullets + "wxyz");
}

void TestExamAiKeys::masking()
{
    QFETCH(QString, key);
    QFETCH(QString, masked);
    QCOMPARE(ExamAnalyzerEngine::maskedKeyText(key), masked);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestExamAiKeys)
#include "tst_examaikeys.moc"
