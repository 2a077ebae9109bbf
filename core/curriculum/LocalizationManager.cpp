/*
 * Holds the interface language and the billing currency in a single shared object, and from them
 * translates texts and writes amounts of money. loadFromSettings copies the stored choices into
 * members; the setters normalise a choice, write it to the settings, update the members and then
 * emit a signal. The two choices are read differently: translate uses the language member, while
 * formatMoney asks currency(), which reads the open school's settings and uses the members when no
 * school is open. Construction applies the defaults and fills the translation table, so a stored
 * language takes effect once loadFromSettings has run.
 */
#include "core/curriculum/LocalizationManager.h"

#include "core/database/DatabaseManager.h"

namespace orvanta {

namespace {

// The static is built on the first call and lives until the program ends, so the returned
// reference stays valid and can be used even while other static objects are being constructed.
const QString &defaultLanguage()
{
    static const QString code = QStringLiteral("en");
    return code;
}

// Both the code and the symbol default to "KES": a symbol from the currency
// list is stored only once a currency has been chosen.
const QString &defaultCurrency()
{
    static const QString code = QStringLiteral("KES");
    return code;
}

} // namespace

// The first call constructs the manager, and C++ makes that initialisation thread-safe. Callers
// share the object and must not delete the pointer.
LocalizationManager *LocalizationManager::instance()
{
    static LocalizationManager manager;
    return &manager;
}

LocalizationManager::LocalizationManager()
    : m_languageCode(defaultLanguage())
    , m_currencyCode(defaultCurrency())
    , m_currencySymbol(defaultCurrency())
{
    // The table is filled once here, so a later change of language only changes which part of it
    // translate looks in.
    loadTranslations();
}

LocalizationManager::~LocalizationManager() = default;

// Puts the members back without emitting a signal, so widgets already showing another language or
// currency are not told. The stored "language" setting is left as it is; a later loadFromSettings
// would bring it back.
void LocalizationManager::resetForTests()
{
    m_languageCode = defaultLanguage();
    m_currencyCode = defaultCurrency();
    m_currencySymbol = defaultCurrency();
    // The currency is the open school's: a test's school goes back to the
    // default as well (an empty setting reads as the default).
    DatabaseManager &db = DatabaseManager::instance();
    // The program's own reset, whoever the test signed in.
    const SystemActorScope system;
    // The write is skipped when no school is open or both settings already read as empty.
    if (db.isOpen()
        && (!db.setting(QStringLiteral("currency_code")).isEmpty()
            || !db.setting(QStringLiteral("currency_symbol")).isEmpty()))
        (void)db.setSettings(
            {{QStringLiteral("currency_code"), QString()}, {QStringLiteral("currency_symbol"), QString()}});
}

// Emits no signal, so texts already on screen have to be refreshed by whoever calls this after
// they were drawn.
void LocalizationManager::loadFromSettings()
{
    // Stored values are taken as they are: no trimming, no change of case.
    const DatabaseManager &db = DatabaseManager::instance();
    const QString language = db.setting(QStringLiteral("language"), defaultLanguage());
    const QString code = db.setting(QStringLiteral("currency_code"), defaultCurrency());
    const QString symbol = db.setting(QStringLiteral("currency_symbol"), defaultCurrency());
    // The emptiness checks are needed besides the defaults passed above, because a setting can be
    // stored as an empty text: resetForTests does that to the currency.
    m_languageCode = language.isEmpty() ? defaultLanguage() : language;
    m_currencyCode = code.isEmpty() ? defaultCurrency() : code;
    m_currencySymbol = symbol.isEmpty() ? defaultCurrency() : symbol;
}

// False does not always mean that nothing changed. With a school open, a refused write leaves the
// language alone; with none open, the language still changes and is announced, and false says just
// that it was not stored.
bool LocalizationManager::setLanguage(const QString &code, QString *error)
{
    // Compared as passed: " FR " while "fr" is current is normalised, stored
    // and announced again.
    if (code == m_languageCode && !m_languageCode.isEmpty())
        return true;
    // A writer without the right changes nothing, here either.
    if (!DatabaseManager::instance().actingUserMaySetSetting(QStringLiteral("language"), error))
        return false;
    // " FR " becomes "fr". The code is not checked against availableLanguages: an unknown one such
    // as "xx" is stored too, and translate then answers in English.
    QString chosen = code.trimmed().toLower();
    if (chosen.isEmpty())
        chosen = defaultLanguage();
    DatabaseManager &db = DatabaseManager::instance();
    const bool stored = db.setSettings({{QStringLiteral("language"), chosen}}, error);
    // A school that refused it (judged at the write, where the account may
    // have lost its right meanwhile) keeps this desk in its own language.
    if (!stored && db.isOpen())
        return false;
    // The member is set before the signal, so a slot that calls translate while handling it
    // already gets the new language.
    m_languageCode = chosen;
    emit languageChanged(m_languageCode);
    return stored;
}

// Unlike setLanguage, this has no shortcut for an unchanged choice: setting the current currency
// again writes and announces it again.
bool LocalizationManager::setCurrency(const QString &code, const QString &symbol, QString *error)
{
    if (!DatabaseManager::instance().actingUserMaySetSetting(QStringLiteral("currency_code"), error))
        return false;
    const QString chosenCode = code.trimmed().toUpper();
    // A symbol that is passed in is kept exactly, blanks included. An empty one is looked up:
    // "usd" with no symbol gives "USD" and "$", while an unlisted "xyz" gives "XYZ" for both.
    QString chosenSymbol = symbol;
    if (chosenSymbol.isEmpty()) {
        chosenSymbol = chosenCode;
        for (const CurrencyOption &option : availableCurrencies()) {
            if (option.code == chosenCode) {
                chosenSymbol = option.symbol;
                break;
            }
        }
    }
    // Code and symbol together, so a failure never leaves one without the other.
    DatabaseManager &db = DatabaseManager::instance();
    const bool stored = db.setSettings(
        {{QStringLiteral("currency_code"), chosenCode}, {QStringLiteral("currency_symbol"), chosenSymbol}},
        error);
    // Refused by the open school (see setLanguage): nothing changes here.
    if (!stored && db.isOpen())
        return false;
    // While a school is open, currency() answers from its settings; these members are what it
    // returns once none is open.
    m_currencyCode = chosenCode;
    m_currencySymbol = chosenSymbol;
    emit currencyChanged(m_currencyCode, m_currencySymbol);
    return stored;
}

// Code and symbol travel as one pair, so a caller that needs both should call this once rather
// than combine two separate reads.
QPair<QString, QString> LocalizationManager::currency() const
{
    const DatabaseManager &db = DatabaseManager::instance();
    if (!db.isOpen())
        return {m_currencyCode, m_currencySymbol};
    // Created at the first call with a school open, because the connection name is needed; it is
    // mutable so that const callers such as formatMoney can fill it.
    if (!m_storedCurrency)
        m_storedCurrency = std::make_unique<StoredCopy<QPair<QString, QString>>>(db.connectionName());
    // The lambda is the reader for the stored copy. It treats empty settings as "KES", as
    // loadFromSettings does, so both ways of reading agree.
    return m_storedCurrency->get([&db] {
        const QString code = db.setting(QStringLiteral("currency_code"), defaultCurrency());
        const QString symbol = db.setting(QStringLiteral("currency_symbol"), defaultCurrency());
        return QPair<QString, QString>(
            code.isEmpty() ? defaultCurrency() : code, symbol.isEmpty() ? defaultCurrency() : symbol);
    });
}

QString LocalizationManager::formatMoney(double amount) const
{
    const auto [code, stored] = currency();
    const QString symbol = stored.isEmpty() ? code : stored;
    // The number is substituted on its own and then joined, so a symbol that
    // happens to contain "%1" or "%2" is written as it is.
    const QString number = QStringLiteral("%L1").arg(amount, 0, 'f', 2);
    // The symbol stands before the sign: with "KSh" and an English locale, 1234.5 gives "KSh
    // 1,234.50" and -5 gives "KSh -5.00".
    return symbol + QLatin1Char(' ') + number;
}

QString LocalizationManager::translate(const QString &englishText) const
{
    // English texts are themselves the keys of the table, so English needs no lookup.
    if (m_languageCode.isEmpty() || m_languageCode == QLatin1String("en"))
        return englishText;
    const auto language = translations.constFind(m_languageCode);
    if (language == translations.constEnd())
        return englishText;
    // The whole English text is the key, matched exactly. Changing a letter, a blank or the case
    // in a caller without changing the table makes that text appear in English.
    const auto entry = language->constFind(englishText);
    return entry == language->constEnd() ? englishText : entry.value();
}

QList<LanguageOption> LocalizationManager::availableLanguages()
{
    // The values are matched to the fields of LanguageOption by position. Codes must be lower
    // case, since setLanguage lowers what it is given before storing it.
    return {
        {QStringLiteral("en"), QStringLiteral("English (UK/US)"), QStringLiteral("English"),
            QStringLiteral("\U0001F1EC\U0001F1E7"), false},
        {QStringLiteral("sw"), QStringLiteral("Kiswahili (Swahili)"), QStringLiteral("Kiswahili"),
            QStringLiteral("\U0001F1F0\U0001F1EA"), false},
        {QStringLiteral("fr"), QStringLiteral("Fran\u00E7ais (French)"), QStringLiteral("Fran\u00E7ais"),
            QStringLiteral("\U0001F1EB\U0001F1F7"), false},
        {QStringLiteral("ar"), QStringLiteral("\u0627\u0644\u0639\u0631\u0628\u064A\u0629 (Arabic)"),
            QStringLiteral("\u0627\u0644\u0639\u0631\u0628\u064A\u0629"),
            QStringLiteral("\U0001F1F8\U0001F1E6"), true},
        {QStringLiteral("es"), QStringLiteral("Espa\u00F1ol (Spanish)"), QStringLiteral("Espa\u00F1ol"),
            QStringLiteral("\U0001F1EA\U0001F1F8"), false},
        {QStringLiteral("de"), QStringLiteral("Deutsch (German)"), QStringLiteral("Deutsch"),
            QStringLiteral("\U0001F1E9\U0001F1EA"), false},
    };
}

QList<CurrencyOption> LocalizationManager::availableCurrencies()
{
    // Codes must be upper case, because setCurrency compares them with an upper-cased code. A
    // symbol does not identify a currency: JPY and CNY share one. Choosing KES without a symbol
    // stores "KSh", whereas the untouched default prints "KES".
    return {
        {QStringLiteral("KES"), QStringLiteral("KSh"), QStringLiteral("Kenyan Shilling"),
            QStringLiteral("Kenya")},
        {QStringLiteral("USD"), QStringLiteral("$"), QStringLiteral("United States Dollar"),
            QStringLiteral("United States")},
        {QStringLiteral("GBP"), QStringLiteral("\u00A3"), QStringLiteral("British Pound Sterling"),
            QStringLiteral("United Kingdom")},
        {QStringLiteral("EUR"), QStringLiteral("\u20AC"), QStringLiteral("Euro"),
            QStringLiteral("European Union")},
        {QStringLiteral("CAD"), QStringLiteral("CA$"), QStringLiteral("Canadian Dollar"),
            QStringLiteral("Canada")},
        {QStringLiteral("AUD"), QStringLiteral("A$"), QStringLiteral("Australian Dollar"),
            QStringLiteral("Australia")},
        {QStringLiteral("INR"), QStringLiteral("\u20B9"), QStringLiteral("Indian Rupee"),
            QStringLiteral("India")},
        {QStringLiteral("NGN"), QStringLiteral("\u20A6"), QStringLiteral("Nigerian Naira"),
            QStringLiteral("Nigeria")},
        {QStringLiteral("ZAR"), QStringLiteral("R"), QStringLiteral("South African Rand"),
            QStringLiteral("South Africa")},
        {QStringLiteral("TZS"), QStringLiteral("TSh"), QStringLiteral("Tanzanian Shilling"),
            QStringLiteral("Tanzania")},
        {QStringLiteral("UGX"), QStringLiteral("USh"), QStringLiteral("Ugandan Shilling"),
            QStringLiteral("Uganda")},
        {QStringLiteral("RWF"), QStringLiteral("FRw"), QStringLiteral("Rwandan Franc"),
            QStringLiteral("Rwanda")},
        {QStringLiteral("GHS"), QStringLiteral("GH\u20B5"), QStringLiteral("Ghanaian Cedi"),
            QStringLiteral("Ghana")},
        {QStringLiteral("AED"), QStringLiteral("AED"), QStringLiteral("UAE Dirham"),
            QStringLiteral("United Arab Emirates")},
        {QStringLiteral("SAR"), QStringLiteral("SAR"), QStringLiteral("Saudi Riyal"),
            QStringLiteral("Saudi Arabia")},
        {QStringLiteral("JPY"), QStringLiteral("\u00A5"), QStringLiteral("Japanese Yen"),
            QStringLiteral("Japan")},
        {QStringLiteral("CNY"), QStringLiteral("\u00A5"), QStringLiteral("Chinese Yuan Renminbi"),
            QStringLiteral("China")},
    };
}

// The answer is a plain text in the language of the moment; a caller that keeps it must ask again
// after languageChanged.
QString localizedText(const QString &englishText)
{
    return LocalizationManager::instance()->translate(englishText);
}

} // namespace orvanta
