#include "core/engines/ExamAnalyzerEngine.h"

#include "core/records/RoleAccess.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SchoolSeal.h"
#include "core/database/TransactionGuard.h"
#include "core/gateways/GatewayConfig.h"
#include "core/gateways/SecretRedaction.h"

#include <QSqlDatabase>

namespace orvanta {

namespace {

const QString kAiDefaultProvider = QStringLiteral("Google Gemini");

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The name the personal settings of an account are kept under.
QString aiAccountKeyName(const QString &accountName)
{
    return accountName.trimmed().toLower();
}

// Seals `key` with the school's key (SchoolSeal: every desk of the school
// reads it, whichever workstation or account) and stores it with the other
// values of one save and its audit entry, all or nothing. The key never
// reaches an error text.
// With `asRead`, the values are those of a form that read them as
// `asRead` says, in the order provider, model, flag, and are merged with
// what stands now (DatabaseManager::mergeSettingsEdit).
bool storeAiKeySettings(const QString &keySetting, const QString &key, QList<QPair<QString, QString>> values,
    const QString &auditAction, const QString &auditDetails, QString *error,
    const ExamAnalyzerEngine::AiKeyRead *asRead = nullptr, const ExamAnalyzerEngine::LearnSetting &learn = {},
    const QString &formName = QString())
{
    const QString trimmedKey = key.trimmed();
    const QStringList secrets{key, trimmedKey};
    const auto fail = [&](const QString &text) {
        if (error)
            *error = redactSecrets(text, secrets);
        return false;
    };

    // The key goes into a request header: a line break in it would start a
    // header of the pasted text's choosing, as with the gateways' keys.
    if (containsControlCharacter(trimmedKey))
        return fail(QStringLiteral(
            "The AI key contains a line break or another control character; remove it and save again."));

    DatabaseManager &db = DatabaseManager::instance();
    // What stands is read and the new value sealed and written in one
    // transaction (an outermost one holds the file's write lock from its
    // start): a key another desk stores meanwhile is judged as it stands.
    TransactionGuard tx(QSqlDatabase::database(db.connectionName()));
    if (!tx.isActive())
        return fail(QStringLiteral("The AI settings could not be saved: the database is not available."));
    const SchoolSeal::Opened standing = SchoolSeal::open(db.setting(keySetting), keySetting);
    bool writeKey = true;
    if (asRead) {
        const QStringList labels{
            QStringLiteral("AI provider"), QStringLiteral("model"), QStringLiteral("choice")};
        QList<DatabaseManager::SettingEdit> edits;
        const QStringList read{asRead->provider, asRead->model, flagText(asRead->flag)};
        for (qsizetype i = 0; i < values.size() && i < read.size(); ++i) {
            DatabaseManager::SettingEdit edit{
                values.at(i).first, labels.at(i), read.at(i), values.at(i).second};
            if (i == 0 && asRead->providerShown != asRead->provider)
                edit.shown = asRead->providerShown;
            edits.append(edit);
        }
        QHash<QString, QString> merged;
        QString mergeError;
        if (!db.mergeSettingsEdit(edits, learn, formName, &merged, &mergeError))
            return fail(mergeError);
        for (auto &value : values)
            value.second = merged.value(value.first, value.second);
        // The key the user left as the form showed it keeps what stands
        // (another desk's new key); one the user typed over a key changed
        // meanwhile is refused, naming no key.
        const QString keyRead = asRead->key.trimmed();
        const QString keyStanding = standing.value.trimmed();
        if (trimmedKey == keyRead)
            writeKey = false;
        else if (standing.readable && keyStanding != keyRead && keyStanding != trimmedKey)
            return fail(
                QStringLiteral("The AI key in %1 was changed at another desk while this form was open, "
                               "and you changed it too. Nothing was saved; the form now shows the key "
                               "that stands. Type yours again to replace it.")
                    .arg(formName));
    }
    // A key this desk cannot read (another workstation's seal, the school's
    // key missing) showed as no key here: left as it stands unless a new
    // one is typed, since writing what this desk read would take it from
    // every desk. Any other key is sealed again with the school's, so an
    // older desk's seal readable here becomes one every desk reads.
    if (writeKey && (standing.readable || !trimmedKey.isEmpty())) {
        QString storedKey;
        QString sealError;
        if (!SchoolSeal::seal(trimmedKey, keySetting, &storedKey, &sealError))
            return fail(QStringLiteral("Could not encrypt the AI key: %1").arg(sealError));
        values.insert(1, {keySetting, storedKey});
    }
    QString saveError;
    if (!db.setSettings(values, &saveError))
        return fail(saveError);
    // A key pasted into the provider or model field must not reach the log.
    if (!db.logAudit(auditAction, redactSecrets(auditDetails, secrets)))
        return fail(
            QStringLiteral("The AI settings could not be saved: the activity log refused the entry."));
    if (!tx.commit(&saveError))
        return fail(saveError);
    return true;
}

} // namespace

ExamAnalyzerEngine::ExamAnalyzerEngine(const AiServiceOptions &options)
    : m_aiOptions(options)
{ }

ExamAnalyzerEngine::~ExamAnalyzerEngine() = default;

ExamAnalyzerEngine &ExamAnalyzerEngine::instance()
{
    static ExamAnalyzerEngine engine;
    return engine;
}

AiKeyConfiguration ExamAnalyzerEngine::aiProfileFor(const QString &accountName) const
{
    const DatabaseManager &db = DatabaseManager::instance();
    AiKeyConfiguration profile;
    profile.universalProvider = db.setting(QStringLiteral("ai_universal_provider"), kAiDefaultProvider);
    profile.universalApiKey = SchoolSeal::open(
        db.setting(QStringLiteral("ai_universal_api_key")), QStringLiteral("ai_universal_api_key"))
                                  .value;
    profile.universalModel
        = db.setting(QStringLiteral("ai_universal_model"), QStringLiteral("gemini-2.5-flash"));
    profile.allowTeachersUniversal
        = db.setting(QStringLiteral("ai_allow_teachers_universal"), QStringLiteral("1"))
        == QLatin1String("1");

    // Nobody signed in is nobody's account: borrowing another account's
    // personal key would spend that person's key for a stranger.
    profile.userName = aiAccountKeyName(accountName.isEmpty() ? db.currentUser().username : accountName);
    profile.personalProvider = kAiDefaultProvider;
    profile.personalModel = QStringLiteral("gemini-2.5-pro");
    if (!profile.userName.isEmpty()) {
        const QString &name = profile.userName;
        profile.personalProvider
            = db.setting(QStringLiteral("ai_personal_provider_%1").arg(name), kAiDefaultProvider);
        const QString personalKeySetting = QStringLiteral("ai_personal_key_%1").arg(name);
        profile.personalApiKey = SchoolSeal::open(db.setting(personalKeySetting), personalKeySetting).value;
        profile.personalModel
            = db.setting(QStringLiteral("ai_personal_model_%1").arg(name), QStringLiteral("gemini-2.5-pro"));
        profile.preferPersonal
            = db.setting(QStringLiteral("ai_prefer_personal_%1").arg(name), QStringLiteral("0"))
            == QLatin1String("1");
    }

    const bool personalKey = !profile.personalApiKey.trimmed().isEmpty();
    const bool schoolKey = !profile.universalApiKey.trimmed().isEmpty();
    if (personalKey && (profile.preferPersonal || !profile.allowTeachersUniversal || !schoolKey)) {
        profile.activeSource = QStringLiteral("PERSONAL_TEACHER_KEY");
        profile.activeProvider = profile.personalProvider;
        profile.activeModel = profile.personalModel;
        profile.activeKeyMasked = maskedKeyText(profile.personalApiKey);
    } else if (profile.allowTeachersUniversal && schoolKey) {
        profile.activeSource = QStringLiteral("UNIVERSAL_SCHOOL_KEY");
        profile.activeProvider = profile.universalProvider;
        profile.activeModel = profile.universalModel;
        profile.activeKeyMasked = maskedKeyText(profile.universalApiKey);
    } else {
        profile.activeSource = QStringLiteral("BUILTIN_CURRICULUM_AI");
        profile.activeProvider = QStringLiteral("Built-in Curriculum Question Generator");
        profile.activeModel = QStringLiteral("curriculum-question-bank");
        profile.activeKeyMasked = QStringLiteral("OFFLINE-READY");
    }
    return profile;
}

QString ExamAnalyzerEngine::maskedKeyText(const QString &key)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("(Not Configured)");
    const QString bullets(8, QChar(0x2022));
    if (trimmed.size() <= 8)
        return bullets;
    return trimmed.left(6) + bullets + trimmed.right(4);
}

bool ExamAnalyzerEngine::saveUniversalAiKey(const QString &provider, const QString &key, const QString &model,
    bool allowTeachers, QString *error, const AiKeyRead *asRead, const LearnSetting &learn)
{
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("ai_universal_provider"), provider.trimmed()},
        {QStringLiteral("ai_universal_model"), model.trimmed()},
        {QStringLiteral("ai_allow_teachers_universal"), flagText(allowTeachers)},
    };
    const UserAccount user = DatabaseManager::instance().actingUser();
    if (!RoleAccess::canSetSchoolAiKey(user.role)) {
        // The school key pays for every teacher's generations.
        if (error)
            *error = QStringLiteral("Only the Principal or an administrator may set the school-wide AI key.");
        return false;
    }
    const QString details
        = QStringLiteral("Updated School AI Settings (%1 / %2, Teachers Allowed: %3)")
              .arg(provider, model, allowTeachers ? QStringLiteral("YES") : QStringLiteral("NO"));
    return storeAiKeySettings(QStringLiteral("ai_universal_api_key"), key, values,
        QStringLiteral("AI_CONFIG"), details, error, asRead, learn,
        QStringLiteral("the school-wide AI settings"));
}

bool ExamAnalyzerEngine::savePersonalAiKey(const QString &accountName, const QString &provider,
    const QString &key, const QString &model, bool preferPersonal, QString *error, const AiKeyRead *asRead,
    const LearnSetting &learn)
{
    const QString name = aiAccountKeyName(accountName);
    if (name.isEmpty()) {
        // Keys without an owner would be picked up by whoever comes next.
        if (error)
            *error = QStringLiteral("Choose the account the personal AI key belongs to.");
        return false;
    }
    const UserAccount user = DatabaseManager::instance().actingUser();
    if (!RoleAccess::canSetPersonalAiKey(user.role, user.username, name)) {
        if (error)
            *error = QStringLiteral("A personal AI key may be set only by its owner, the Principal or an "
                                    "administrator.");
        return false;
    }
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("ai_personal_provider_%1").arg(name), provider.trimmed()},
        {QStringLiteral("ai_personal_model_%1").arg(name), model.trimmed()},
        {QStringLiteral("ai_prefer_personal_%1").arg(name), flagText(preferPersonal)},
    };
    const QString details
        = QStringLiteral("Updated Personal AI Settings for %1 (%2 / %3)").arg(name, provider, model);
    return storeAiKeySettings(QStringLiteral("ai_personal_key_%1").arg(name), key, values,
        QStringLiteral("AI_TEACHER_KEY"), details, error, asRead, learn,
        QStringLiteral("the personal AI settings of @%1").arg(name));
}

} // namespace orvanta
