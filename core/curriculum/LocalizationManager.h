#pragma once

#include "core/database/StoredCopy.h"

#include <QPair>
#include <memory>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

namespace orvanta {

// An interface language the school can choose.
struct LanguageOption
{
    QString code;  // value of the setting "language"
    QString label; // own name and, in brackets, the English name
    QString nativeName;
    QString flag; // two regional indicator symbols
    bool rightToLeft = false;
};

// A billing currency the school can choose.
struct CurrencyOption
{
    QString code;   // value of the setting "currency_code"
    QString symbol; // written before every amount
    QString name;
    QString country;
};

// The school's interface language and billing currency, the translation of
// interface texts and the writing of amounts of money. Its state lives in
// the settings "language", "currency_code" and "currency_symbol".
class LocalizationManager : public QObject
{
    Q_OBJECT

public:
    static LocalizationManager *instance();
    ~LocalizationManager() override;

    void loadFromSettings();

    QString languageCode() const { return m_languageCode; }
    // The currency as the open school stores it now (read again whenever
    // the file changed, here or at another desk): every receipt, amount and
    // portal answer names the one stored at that moment. With no school
    // open, the one last set.
    QString currencyCode() const { return currency().first; }
    QString currencySymbol() const { return currency().second; }

    // Each stores its choice and announces it; false (with the driver's
    // text) when the setting could not be written, so that a caller writing
    // a larger setup in one transaction can undo all of it.
    bool setLanguage(const QString &code, QString *error = nullptr);
    bool setCurrency(const QString &code, const QString &symbol, QString *error = nullptr);

    // "<symbol> <amount>": two decimals, with the grouping, decimal point
    // and minus sign of the default locale.
    QString formatMoney(double amount) const;

    // The text in the interface language; the English text itself when the
    // language has no entry for it.
    QString translate(const QString &englishText) const;

    static QList<LanguageOption> availableLanguages();
    static QList<CurrencyOption> availableCurrencies();

    // Language code -> (English text -> translated text). Read-only; for
    // checks of the table's coverage.
    const QMap<QString, QMap<QString, QString>> &translationTable() const { return translations; }

    // Back to the state right after construction (English, "KES").
    void resetForTests();

signals:
    void languageChanged(const QString &langCode);
    void currencyChanged(const QString &currencyCode, const QString &symbol);
    // Emitted by CurriculumCatalog::setActiveCurricula, never by this class.
    void curriculumChanged(const QString &curriculumId);

private:
    LocalizationManager();
    void loadTranslations();

    QString m_languageCode;
    QString m_currencyCode;
    QString m_currencySymbol;
    QPair<QString, QString> currency() const;
    mutable std::unique_ptr<StoredCopy<QPair<QString, QString>>> m_storedCurrency;
    QMap<QString, QMap<QString, QString>> translations;
};

// The interface text in the school's language.
QString localizedText(const QString &englishText);

} // namespace orvanta
