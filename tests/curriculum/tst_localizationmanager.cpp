/*
 * Checks how LocalizationManager keeps the school's language and currency, announces changes to
 * them, writes amounts of money and looks up translated texts. The manager is a process-wide
 * singleton backed by the settings in the database, so each test starts from a new database and a
 * reset manager. Most tests are table driven: a function ending in _data fills rows, and the
 * function of the same name without that ending runs once per row and fetches the columns by name.
 * Expected values are compared with the manager's getters, with the stored settings and with the
 * signals caught by QSignalSpy.
 */
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

using namespace orvanta;

// Qt Test finds the tests through the meta-object: private slots run in the order they are
// declared, while init(), cleanup() and names ending in _data are called around them. A test moved
// out of this section would compile but no longer run.
class TestLocalizationManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshDatabaseGivesDefaults();
    void loadFromSettings_data();
    void loadFromSettings();
    void setLanguage_data();
    void setLanguage();
    void setCurrency_data();
    void setCurrency();
    void setCurrencyAnnouncesEveryCall();
    void aCurrencySetAtAnotherDeskHoldsAtOnce();
    void formatMoneyForEveryCurrency_data();
    void formatMoneyForEveryCurrency();
    void formatMoneyAmounts_data();
    void formatMoneyAmounts();
    void formatMoneyFollowsTheDefaultLocale();
    void formatMoneyWritesSymbolAsGiven();
    void translate_data();
    void translate();
    void translationTableCoverage();
    void translationTexts();
    void languageOptions();
    void currencyOptions();

private:
    // Held by pointer so that the environment can be built and destroyed around each test rather
    // than living as long as the test object.
    std::unique_ptr<test::TestEnvironment> env;
};

// Runs before each test function and before each data row. The database is in place before the
// manager is reset, and cleanup() has already dropped the previous environment, so the old one is
// gone before the new one is built.
void TestLocalizationManager::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    LocalizationManager::instance()->resetForTests();
}

// Runs after each row, also when a check in it failed. The singleton outlives env, so without the
// second reset a language or currency chosen in one row would still be held when the next begins.
void TestLocalizationManager::cleanup()
{
    env.reset();
    LocalizationManager::instance()->resetForTests();
}

// German and the euro are set first so that the manager holds something other than the defaults.
// The database is then replaced, and the load has to bring back the defaults instead of leaving
// the earlier values in memory.
void TestLocalizationManager::freshDatabaseGivesDefaults()
{
    LocalizationManager *l10n = LocalizationManager::instance();
    l10n->setLanguage(QStringLiteral("de"));
    l10n->setCurrency(QStringLiteral("EUR"), QString());
    env->freshDatabase();

    l10n->loadFromSettings();
    QCOMPARE(l10n->languageCode(), QStringLiteral("en"));
    QCOMPARE(l10n->currencyCode(), QStringLiteral("KES"));
    // The default symbol is the code itself. It differs from the list symbol "KSh", which
    // setCurrency() picks when KES is set with an empty symbol, so the same 1500 reads "KES
    // 1,500.00" here and "KSh 1,500.00" after such a call.
    QCOMPARE(l10n->currencySymbol(), QStringLiteral("KES"));
    QCOMPARE(l10n->formatMoney(1500), QStringLiteral("KES 1,500.00"));
    QCOMPARE(l10n->translate(QStringLiteral("Overview")), QStringLiteral("Overview"));
}

// Loading takes stored values as they are: "FR" stays in capitals and " usd" keeps its blank,
// whereas setLanguage() and setCurrency() trim and change the case of what they are given. An
// empty stored value counts as absent and gives the default.
void TestLocalizationManager::loadFromSettings_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QStringList>("loaded"); // language, code, symbol

    QTest::newRow("stored values") << "sw"
                                   << "TZS"
                                   << "TSh" << QStringList{"sw", "TZS", "TSh"};
    QTest::newRow("taken as stored") << "FR"
                                     << " usd"
                                     << "US$ " << QStringList{"FR", " usd", "US$ "};
    QTest::newRow("empty values fall back") << ""
                                            << ""
                                            << "" << QStringList{"en", "KES", "KES"};
}

void TestLocalizationManager::loadFromSettings()
{
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QString, symbol);
    QFETCH(QStringList, loaded);

    DatabaseManager &db = DatabaseManager::instance();
    // The settings are written straight to the database, past the manager's setters, because those
    // would normalise the codes before they were stored.
    db.setSetting(QStringLiteral("language"), language);
    db.setSetting(QStringLiteral("currency_code"), code);
    db.setSetting(QStringLiteral("currency_symbol"), symbol);

    LocalizationManager *l10n = LocalizationManager::instance();
    // The spies are attached before the load, so the zero counts below prove that loading stays
    // silent. Code that shows the language or currency can't rely on a signal after
    // loadFromSettings().
    QSignalSpy languageSpy(l10n, &LocalizationManager::languageChanged);
    QSignalSpy currencySpy(l10n, &LocalizationManager::currencyChanged);
    l10n->loadFromSettings();
    QCOMPARE(QStringList({l10n->languageCode(), l10n->currencyCode(), l10n->currencySymbol()}), loaded);
    QCOMPARE(languageSpy.count(), 0);
    QCOMPARE(currencySpy.count(), 0);
}

// The column "written" says whether the call stores the setting and sends the signal; the two go
// together. The second row fixes the order of steps: " FR " becomes "fr", which is already
// current, yet it is written, so the comparison with the current code uses the argument as passed.
// An empty code gives "en", and a code that is not offered, such as "xx", is accepted.
void TestLocalizationManager::setLanguage_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("language");

    QTest::newRow("same code") << "fr"
                               << "fr" << false << "fr";
    QTest::newRow("same code in capitals with blanks") << "fr"
                                                       << " FR " << true << "fr";
    QTest::newRow("new code") << "en"
                              << "sw" << true << "sw";
    QTest::newRow("empty code") << "fr"
                                << "" << true << "en";
    QTest::newRow("code outside the list") << "en"
                                           << "xx" << true << "xx";
}

void TestLocalizationManager::setLanguage()
{
    QFETCH(QString, current);
    QFETCH(QString, argument);
    QFETCH(bool, written);
    QFETCH(QString, language);

    LocalizationManager *l10n = LocalizationManager::instance();
    DatabaseManager &db = DatabaseManager::instance();
    l10n->setLanguage(current);
    QCOMPARE(l10n->languageCode(), current);
    // A marker put in the database behind the manager's back. If setLanguage() stores anything,
    // the marker is replaced; if it returns early, the marker is still there. In the "same code"
    // row the getter answers "fr" while the setting reads "untouched", so the language comes from
    // memory.
    const QString sentinel = QStringLiteral("untouched");
    db.setSetting(QStringLiteral("language"), sentinel);

    // Attached after the current language has been set, so that the preparing call is not counted.
    QSignalSpy changed(l10n, &LocalizationManager::languageChanged);
    l10n->setLanguage(argument);
    QCOMPARE(l10n->languageCode(), language);
    QCOMPARE(db.setting(QStringLiteral("language")), written ? language : sentinel);
    QCOMPARE(changed.count(), written ? 1 : 0);
    // Without a signal the spy is empty, and first() on an empty list is not allowed, so the
    // argument is read just for rows that expect one.
    if (written)
        QCOMPARE(changed.first().first().toString(), language);
}

// Another desk (a process of its own) sets the school's currency: every
// amount this desk writes from then on names it, with no reopen.
void TestLocalizationManager::aCurrencySetAtAnotherDeskHoldsAtOnce()
{
    LocalizationManager *l10n = LocalizationManager::instance();
    // This call stores both currency keys, which gives the UPDATE statements below rows to change.
    // The formatted amount after it makes the manager use its currency once, so a value kept from
    // that first use would show up as "KSh" in the last check.
    QVERIFY(l10n->setCurrency(QStringLiteral("KES"), QString()));
    QCOMPARE(l10n->formatMoney(1500), QStringLiteral("KSh 1,500.00"));
    QVERIFY(test::otherDeskWrites(
        QStringLiteral("UPDATE school_settings SET value = 'UGX' WHERE key = 'currency_code';"
                       "UPDATE school_settings SET value = 'USh' WHERE key = 'currency_symbol';")));
    // No loadFromSettings() comes between the foreign write and this line. Unlike the language,
    // the currency has to follow the database on its own.
    QCOMPARE(l10n->currencyCode(), QStringLiteral("UGX"));
    QCOMPARE(l10n->formatMoney(1500), QStringLiteral("USh 1,500.00"));
}

// The code is trimmed and put in capitals: " kes " is stored as "KES". An empty symbol is looked
// up under that cleaned code, and a code outside the list, such as XOF, serves as its own symbol.
// A symbol that is given wins over the list and keeps its blanks, as " Ksh. " shows.
void TestLocalizationManager::setCurrency_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("storedCode");
    QTest::addColumn<QString>("storedSymbol");

    QTest::newRow("symbol from the list") << "usd"
                                          << ""
                                          << "USD"
                                          << "$";
    QTest::newRow("shilling from the list") << " kes "
                                            << ""
                                            << "KES"
                                            << "KSh";
    QTest::newRow("cedi from the list") << "GHS"
                                        << ""
                                        << "GHS" << QStringLiteral("GH\u20B5");
    QTest::newRow("code outside the list") << "XOF"
                                           << ""
                                           << "XOF"
                                           << "XOF";
    QTest::newRow("given symbol wins") << "EUR"
                                       << "EUR"
                                       << "EUR"
                                       << "EUR";
    QTest::newRow("given symbol kept as passed") << "kes"
                                                 << " Ksh. "
                                                 << "KES"
                                                 << " Ksh. ";
}

void TestLocalizationManager::setCurrency()
{
    QFETCH(QString, code);
    QFETCH(QString, symbol);
    QFETCH(QString, storedCode);
    QFETCH(QString, storedSymbol);

    LocalizationManager *l10n = LocalizationManager::instance();
    // One call has to send one signal carrying both values, code first and symbol second, although
    // two settings are written. The arguments are the cleaned values and not those passed in, so
    // "usd" is announced as "USD" with "$".
    QSignalSpy changed(l10n, &LocalizationManager::currencyChanged);
    l10n->setCurrency(code, symbol);
    QCOMPARE(l10n->currencyCode(), storedCode);
    QCOMPARE(l10n->currencySymbol(), storedSymbol);
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("currency_code")), storedCode);
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("currency_symbol")), storedSymbol);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toString(), storedCode);
    QCOMPARE(changed.first().at(1).toString(), storedSymbol);
}

// Setting the same currency again is not skipped, in contrast to setLanguage(). The marker written
// between the two calls shows that the second one stores the code again, and the count of 2 shows
// that it also sends the signal.
void TestLocalizationManager::setCurrencyAnnouncesEveryCall()
{
    LocalizationManager *l10n = LocalizationManager::instance();
    QSignalSpy changed(l10n, &LocalizationManager::currencyChanged);
    l10n->setCurrency(QStringLiteral("NGN"), QString());
    DatabaseManager::instance().setSetting(QStringLiteral("currency_code"), QStringLiteral("untouched"));
    l10n->setCurrency(QStringLiteral("NGN"), QString());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(DatabaseManager::instance().setting(QStringLiteral("currency_code")), QStringLiteral("NGN"));
}

// One row for each code that currencyOptions() expects, in the same order, so a currency added to
// the list needs a row here too. The currency changes nothing but the symbol: the yen also gets
// two decimals, JPY and CNY share one sign, and AED and SAR are written with their codes.
void TestLocalizationManager::formatMoneyForEveryCurrency_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");

    const std::pair<const char *, QString> rows[] = {
        {"KES", QStringLiteral("KSh 1,234,567.89")},
        {"USD", QStringLiteral("$ 1,234,567.89")},
        {"GBP", QStringLiteral("\u00A3 1,234,567.89")},
        {"EUR", QStringLiteral("\u20AC 1,234,567.89")},
        {"CAD", QStringLiteral("CA$ 1,234,567.89")},
        {"AUD", QStringLiteral("A$ 1,234,567.89")},
        {"INR", QStringLiteral("\u20B9 1,234,567.89")},
        {"NGN", QStringLiteral("\u20A6 1,234,567.89")},
        {"ZAR", QStringLiteral("R 1,234,567.89")},
        {"TZS", QStringLiteral("TSh 1,234,567.89")},
        {"UGX", QStringLiteral("USh 1,234,567.89")},
        {"RWF", QStringLiteral("FRw 1,234,567.89")},
        {"GHS", QStringLiteral("GH\u20B5 1,234,567.89")},
        {"AED", QStringLiteral("AED 1,234,567.89")},
        {"SAR", QStringLiteral("SAR 1,234,567.89")},
        {"JPY", QStringLiteral("\u00A5 1,234,567.89")},
        {"CNY", QStringLiteral("\u00A5 1,234,567.89")},
    };
    for (const auto &[code, expected] : rows)
        QTest::newRow(code) << QString::fromLatin1(code) << expected;
}

void TestLocalizationManager::formatMoneyForEveryCurrency()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);

    LocalizationManager *l10n = LocalizationManager::instance();
    l10n->setCurrency(code, QString());
    // The third decimal is there to be rounded away: 1234567.891 becomes 1,234,567.89.
    QCOMPARE(l10n->formatMoney(1234567.891), expected);
}

// The minus sign stands between symbol and digits, as in "KSh -1,234.50". Rounding comes before
// grouping: 999.999 has no thousands separator of its own, but it rounds to 1000 and is then
// written "1,000.00".
void TestLocalizationManager::formatMoneyAmounts_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("expected");

    QTest::newRow("thousands") << 12500.0 << "KSh 12,500.00";
    QTest::newRow("negative") << -1234.5 << "KSh -1,234.50";
    QTest::newRow("zero") << 0.0 << "KSh 0.00";
    QTest::newRow("rounded to cents") << 1234567.891 << "KSh 1,234,567.89";
    QTest::newRow("below a thousand") << 999.999 << "KSh 1,000.00";
}

void TestLocalizationManager::formatMoneyAmounts()
{
    QFETCH(double, amount);
    QFETCH(QString, expected);

    LocalizationManager *l10n = LocalizationManager::instance();
    l10n->setCurrency(QStringLiteral("KES"), QString());
    QCOMPARE(l10n->formatMoney(amount), expected);
}

// The locale decides the separators while the layout stays fixed: symbol, blank, amount. German
// formatting gives "-1.234.567,50", yet the euro sign remains in front.
void TestLocalizationManager::formatMoneyFollowsTheDefaultLocale()
{
    LocalizationManager *l10n = LocalizationManager::instance();
    l10n->setCurrency(QStringLiteral("EUR"), QString());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The text is kept and compared after the default locale has been put back. The default is
    // shared by the whole process and a failing QCOMPARE leaves the function at once, so comparing
    // here could leave later tests with German separators.
    const QString german = l10n->formatMoney(-1234567.5);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(german, QStringLiteral("\u20AC -1.234.567,50"));
}

// A symbol is text of the school's choosing; placeholders in it are not
// filled with the amount.
void TestLocalizationManager::formatMoneyWritesSymbolAsGiven()
{
    LocalizationManager *l10n = LocalizationManager::instance();
    // With two chained arg() calls on "%1 %2", the first would give "K%2 %2" and the second would
    // fill both places, making "K5.00 5.00". The expected text keeps the symbol's "%2" untouched.
    l10n->setCurrency(QStringLiteral("KES"), QStringLiteral("K%2"));
    QCOMPARE(l10n->formatMoney(5), QStringLiteral("K%2 5.00"));
}

// Lookup is by exact key: "Operator:" has a Swahili entry and "Operator" has none, and "overview"
// or "Save " miss because of their case or trailing blank. A miss returns the source text, so gaps
// in a table show as English. Several rows record such gaps on purpose, for instance "Refresh" in
// Spanish, and have to change when an entry is added.
void TestLocalizationManager::translate_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("english unchanged") << "en"
                                       << "Overview"
                                       << "Overview";
    QTest::newRow("sw NEMIS") << "sw"
                              << "Students & NEMIS"
                              << "Wanafunzi & Usajili";
    QTest::newRow("sw Admissions") << "sw"
                                   << "Students & Admissions"
                                   << "Wanafunzi & Usajili";
    QTest::newRow("sw operator with colon") << "sw"
                                            << "Operator:"
                                            << "Mhudumu:";
    QTest::newRow("sw operator without colon") << "sw"
                                               << "Operator"
                                               << "Operator";
    QTest::newRow("sw certificate") << "sw"
                                    << "Official MOE School Leaving Certificate"
                                    << "Cheti Rasmi cha Kuhitimu cha Wizara (Leaving Certificate)";
    QTest::newRow("sw exeat") << "sw"
                              << "Issue Gate Pass / Exeat"
                              << "Toa Kibali cha Lango (Exeat)";
    QTest::newRow("de heading without entry") << "de"
                                              << "DAILY OPERATIONS"
                                              << "DAILY OPERATIONS";
    QTest::newRow("fr heading") << "fr"
                                << "DAILY OPERATIONS"
                                << "OPÉRATIONS QUOTIDIENNES";
    QTest::newRow("fr admission number") << "fr"
                                         << "Admission No"
                                         << "N° Matricule";
    QTest::newRow("es filter") << "es"
                               << "Filter"
                               << "Filtrar";
    QTest::newRow("es refresh without entry") << "es"
                                              << "Refresh"
                                              << "Refresh";
    QTest::newRow("ar filter without entry") << "ar"
                                             << "Filter"
                                             << "Filter";
    QTest::newRow("ar overview") << "ar"
                                 << "Overview"
                                 << "لوحة المعلومات";
    QTest::newRow("de AI") << "de"
                           << "Exam Studio & AI"
                           << "Prüfungsstudio & KI";
    QTest::newRow("other letter case") << "sw"
                                       << "overview"
                                       << "overview";
    QTest::newRow("trailing blank") << "fr"
                                    << "Save "
                                    << "Save ";
    QTest::newRow("language without a table") << "it"
                                              << "Save"
                                              << "Save";
}

void TestLocalizationManager::translate()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    LocalizationManager *l10n = LocalizationManager::instance();
    l10n->setLanguage(language);
    QCOMPARE(l10n->translate(text), expected);
    // The free function takes no manager and no language, so it must answer from the same current
    // language as the singleton that was set above.
    QCOMPARE(localizedText(text), expected);
}

// The counts follow from the lists below: 26 German keys, 4 headings more for Arabic make 30,
// "Filter" makes 31 for Spanish, and 12 more make 43 for French. Adding a text to one language
// means changing both its count and its list.
void TestLocalizationManager::translationTableCoverage()
{
    const QMap<QString, QMap<QString, QString>> &table = LocalizationManager::instance()->translationTable();
    // QMap returns its keys sorted, hence the alphabetical order here. English has no table
    // because the English texts are themselves the keys.
    QCOMPARE(table.keys(), QStringList({"ar", "de", "es", "fr", "sw"}));
    QCOMPARE(table.value("sw").size(), 107);
    QCOMPARE(table.value("fr").size(), 43);
    QCOMPARE(table.value("es").size(), 31);
    QCOMPARE(table.value("ar").size(), 30);
    QCOMPARE(table.value("de").size(), 26);

    // Every language covers the German keys; Arabic adds the sidebar
    // headings, Spanish "Filter", French a dozen form and finance texts.
    const QStringList german{"Overview", "Students & NEMIS", "Students & Admissions", "CBC Assessments",
        "Assessments & Grading", "Finance & Fees", "Daily Attendance", "Staff & Classes",
        "Timetable & Duties", "Library & Books", "Reports Center", "Exam Studio & AI", "Devices & Hardware",
        "Settings & System", "All changes saved", "Offline Ready", "Phone Sync", "New Student", "Save",
        "Cancel", "Delete", "Edit", "Close", "Print", "Export PDF", "Search"};
    const QStringList arabic
        = german + QStringList{"DAILY OPERATIONS", "MANAGEMENT", "REPORTS & EXAMS", "WORKSPACE"};
    const QStringList spanish = arabic + QStringList{"Filter"};
    const QStringList french = spanish
        + QStringList{"Refresh", "Admission No", "Full Name", "Gender", "Grade / Class", "Stream / Section",
            "Fee Balance", "Record Fee Payment", "Generate Invoice", "Total Invoiced", "Total Collected",
            "Outstanding Balance"};
    // The lists above are in reading order while keys() is sorted, so both sides need the same
    // order before they are compared. The list is taken by value, which leaves the originals free
    // to be built upon.
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    QCOMPARE(table.value("de").keys(), sorted(german));
    QCOMPARE(table.value("ar").keys(), sorted(arabic));
    QCOMPARE(table.value("es").keys(), sorted(spanish));
    QCOMPARE(table.value("fr").keys(), sorted(french));
    // Swahili has 107 entries, so it is checked for containing the 43 French keys and not for
    // equality. Since the other lists are part of the French one, this covers them as well.
    for (const QString &key : french)
        QVERIFY2(table.value("sw").contains(key), qPrintable(key));
}

// Texts are real translations: none equals its key, only the two pairs of
// sidebar entries that name one page share a text, and every character is
// precomposed.
void TestLocalizationManager::translationTexts()
{
    const QMap<QString, QMap<QString, QString>> &table = LocalizationManager::instance()->translationTable();
    // Written in sorted order, both inside each pair and between the pairs, because the lists
    // built below arrive in that order.
    const QList<QStringList> sharedPairs
        = {{"Assessments & Grading", "CBC Assessments"}, {"Students & Admissions", "Students & NEMIS"}};
    for (auto language = table.cbegin(); language != table.cend(); ++language) {
        // Turns the table round, from translated text to the keys that use it. A text with more
        // than one key is a shared one. The keys of each text are appended in the order of the
        // language's map, which is sorted.
        QMap<QString, QStringList> keysByText;
        for (auto entry = language->cbegin(); entry != language->cend(); ++entry) {
            const QString where = language.key() + QStringLiteral(": ") + entry.key();
            QVERIFY2(!entry.value().isEmpty(), qPrintable(where));
            QVERIFY2(entry.value() != entry.key(), qPrintable(where));
            // An accent written as a separate combining mark, or an invisible format character,
            // looks right on screen but makes the text differ from the same word typed normally.
            // An e followed by U+0301 would fail here, while the single character é passes.
            for (const QChar c : entry.value())
                QVERIFY2(!c.isMark() && c.category() != QChar::Other_Format, qPrintable(where));
            keysByText[entry.value()].append(entry.key());
        }
        QList<QStringList> shared;
        for (const QStringList &keys : std::as_const(keysByText)) {
            if (keys.size() > 1)
                shared.append(keys);
        }
        // The groups come out in the order of their translated texts, which changes from language
        // to language. Sorting by key makes one expected list fit them all.
        std::sort(shared.begin(), shared.end());
        QCOMPARE(shared, sharedPairs);
    }
}

// The order of the options matters as well as their content, since the codes are compared as a
// list and labels are picked by position: 2 is French and 3 is Arabic. Each label starts with the
// language's own name followed by a bracket, and Arabic is the one option marked right to left.
void TestLocalizationManager::languageOptions()
{
    const QList<LanguageOption> languages = LocalizationManager::availableLanguages();
    QStringList codes, labels;
    for (const LanguageOption &option : languages) {
        codes << option.code;
        labels << option.label;
        QCOMPARE(option.flag.size(), 4);
        QCOMPARE(option.rightToLeft, option.code == QLatin1String("ar"));
        QVERIFY(option.label.startsWith(option.nativeName + QLatin1String(" (")));
    }
    QCOMPARE(codes, QStringList({"en", "sw", "fr", "ar", "es", "de"}));
    QCOMPARE(labels.first(), QStringLiteral("English (UK/US)"));
    QCOMPARE(labels.at(2), QStringLiteral("Français (French)"));
    QCOMPARE(labels.at(3), QStringLiteral("العربية (Arabic)"));
    // The offered languages are English and those of the translation table.
    QStringList translated = codes.mid(1);
    // English, the first code, was dropped because it has no table. The rest are in the order
    // offered, sw, fr, ar, es, de, and must be sorted to match the map's keys. A language added to
    // the options or to the table alone fails here.
    translated.sort();
    QCOMPARE(LocalizationManager::instance()->translationTable().keys(), translated);
}

// The list order is part of the check, with the Kenyan shilling first. Names and countries need
// only be filled in, apart from the first name.
void TestLocalizationManager::currencyOptions()
{
    const QList<CurrencyOption> currencies = LocalizationManager::availableCurrencies();
    QStringList codes;
    for (const CurrencyOption &option : currencies) {
        codes << option.code;
        QVERIFY(!option.name.isEmpty());
        QVERIFY(!option.country.isEmpty());
    }
    QCOMPARE(codes,
        QStringList({"KES", "USD", "GBP", "EUR", "CAD", "AUD", "INR", "NGN", "ZAR", "TZS", "UGX", "RWF",
            "GHS", "AED", "SAR", "JPY", "CNY"}));
    QCOMPARE(currencies.first().name, QStringLiteral("Kenyan Shilling"));
}

// Creates a QCoreApplication, so the tests run without a display. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestLocalizationManager)
#include "tst_localizationmanager.moc"
