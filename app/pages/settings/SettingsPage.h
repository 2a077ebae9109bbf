#pragma once

#include "app/pages/common/KeptEdits.h"
#include "core/gateways/GatewayConfig.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace orvanta {

class MultiSelectComboBox;

// Page 10 of the main window: the school's own configuration. A language
// card (interface language, curricula, fee currency, the setup wizard) above
// two columns of cards: the school's identity and branding on the left; the
// desktop registration, the backups, the messaging gateways and the campus
// name on the right. Every field is read from the stored configuration by
// loadSettings and written back only by its card's save button.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    // From this width on the two columns stand side by side.
    static constexpr int kSideBySideWidth = 960;

    explicit SettingsPage(QWidget *parent = nullptr);

    // Fills every card from the stored configuration. While the user stays
    // on the page, a field edited since the last load keeps the edit, also
    // when another desk stored a value meanwhile (the window reloads the
    // shown page after a portal action, a punch or a write): the card's save
    // names that field. Shown again after leaving, the page loads everything.
    void loadSettings();

signals:
    void openBackupAndPeriodRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void onSaveSchoolProfile();
    void onBrowseLogo();
    void onPickPrimaryColor();
    void onPickAccentColor();
    void onCreateBackup();
    void onRestoreBackup();
    void onRegisterInOs();
    void onUnregisterFromOs();
    void onToggleAutostart(bool checked);
    void onSaveCampusSettings();
    void onSaveStaffFirstPassword();
    void onSaveLocalizationSettings();
    void onSaveSchoolTimeZone();
    void onLaunchSetupWizard();
    void onLanguageComboChanged(int index);
    void onCurriculaSelectionChanged();
    void onCurrencyComboChanged(int index);
    void onSaveCommunicationGateways();
    void onEmailProviderChanged(int index);
    void onSmsProviderChanged(int index);
    void onWhatsAppProviderChanged(int index);
    void onTestEmailGateway();
    void onTestSmsGateway();
    void onTestWhatsAppGateway();
    void onOpenFeatureRequestDialog();

private:
    QFrame *buildLanguageCard();
    QFrame *buildProfileCard(QWidget *parent);
    QFrame *buildDesktopCard(QWidget *parent);
    QFrame *buildBackupCard(QWidget *parent);
    QFrame *buildGatewayCard(QWidget *parent);
    QFrame *buildCampusCard(QWidget *parent);
    QFrame *buildStaffSignInCard(QWidget *parent);
    void loadStaffSignIn();
    QWidget *buildEmailTab();
    QWidget *buildSmsTab();
    QWidget *buildWhatsAppTab();
    void applyThemeStyles();

    void loadLocalization();
    void loadGateways();
    void loadProfile();
    void loadDesktopCard();
    // Loads every field, dropping what was typed since the last load (another
    // school, a finished setup wizard).
    void reloadAll();
    // After a card's save: its fields show what now stands, every other
    // card keeps what is being typed in it.
    void reloadAfterSave(const QList<QWidget *> &savedFields);
    void load(bool keepEdits);

    // What a field shows after a load (KeptEdits).
    QString shownValue(QWidget *field, const QString &stored);
    static QString fieldValue(const QWidget *field);
    QList<QWidget *> trackedFields() const;
    QList<QWidget *> gatewayFields() const;
    QList<QWidget *> profileFields() const;

    // The gateway settings the form holds now, or (`asRead`) as the page
    // read them: what the user last saw stored of each field.
    GatewayConfig gatewaySettingsFromForm(bool asRead = false) const;
    void updateOsIntegrationBadge(QLabel *label, const QString &caption, bool active);
    void showLogo(const QString &path, bool keepOnFailure);
    void pickColor(QLineEdit *field, QPushButton *swatch, const char *fallback, const QString &title);
    static void styleSwatch(QPushButton *swatch, const QString &colour);
    void showGatewayResult(
        bool ok, const QString &message, const QString &verifiedTitle, const QString &checkTitle);
    // Runs one connectivity test under a busy box of the page's, and shows
    // its outcome when it ends (never inside this call's wait: there is none).
    void runGatewayTest(const std::function<void(QObject *context,
                            const std::function<void(bool success, const QString &message)> &callback,
                            const std::function<bool()> &cancelled)> &test,
        const QString &verifiedTitle, const QString &checkTitle);

    // Language card.
    QComboBox *languageCombo = nullptr;
    MultiSelectComboBox *curriculaCombo = nullptr;
    QComboBox *currencyCombo = nullptr;
    QLineEdit *currencySymbolEdit = nullptr;
    // The school's own time zone, which its today and times of day follow.
    QComboBox *schoolTimeZoneCombo = nullptr;

    // Gateway card.
    QLabel *regionBanner = nullptr;
    QComboBox *emailProviderCombo = nullptr;
    QComboBox *emailDeliveryCombo = nullptr;
    QLineEdit *emailApiKeyEdit = nullptr;
    QLineEdit *smtpHostEdit = nullptr;
    QLineEdit *smtpPortEdit = nullptr;
    QCheckBox *smtpSslCheck = nullptr;
    QLineEdit *senderEmailEdit = nullptr;
    QLineEdit *senderNameEdit = nullptr;
    QLineEdit *replyToEdit = nullptr;
    QLineEdit *smtpUsernameEdit = nullptr;
    QLineEdit *smtpPasswordEdit = nullptr;
    QComboBox *smsProviderCombo = nullptr;
    QLineEdit *smsEndpointEdit = nullptr;
    QLineEdit *smsUsernameEdit = nullptr;
    QLineEdit *smsApiKeyEdit = nullptr;
    QLineEdit *smsApiSecretEdit = nullptr;
    QLineEdit *smsSenderIdEdit = nullptr;
    QComboBox *whatsAppProviderCombo = nullptr;
    QLineEdit *whatsAppEndpointEdit = nullptr;
    QLineEdit *whatsAppUsernameEdit = nullptr;
    QLineEdit *whatsAppApiKeyEdit = nullptr;
    QLineEdit *whatsAppSenderPhoneEdit = nullptr;
    QLineEdit *whatsAppPhoneNumberIdEdit = nullptr;

    // Profile card.
    QLabel *logoPreview = nullptr;
    QLineEdit *logoPathEdit = nullptr;
    QLineEdit *schoolNameEdit = nullptr;
    QLineEdit *mottoEdit = nullptr;
    QLineEdit *sloganEdit = nullptr;
    QLineEdit *missionEdit = nullptr;
    QLineEdit *visionEdit = nullptr;
    QPushButton *primarySwatch = nullptr;
    QLineEdit *primaryColorEdit = nullptr;
    QPushButton *accentSwatch = nullptr;
    QLineEdit *accentColorEdit = nullptr;
    QLineEdit *nemisEdit = nullptr;
    QLineEdit *addressEdit = nullptr;
    QLineEdit *phoneEdit = nullptr;
    QLineEdit *emailEdit = nullptr;
    QLineEdit *principalEdit = nullptr;
    QLineEdit *academicYearEdit = nullptr;
    QLineEdit *currentTermEdit = nullptr;

    // Desktop card.
    QLabel *osStatusLabel = nullptr;
    QLabel *shortcutLabel = nullptr;
    QLabel *appMenuBadge = nullptr;
    QLabel *urlSchemeBadge = nullptr;
    QLabel *fileTypeBadge = nullptr;
    QCheckBox *autostartCheck = nullptr;

    // Campus card.
    QLineEdit *campusEdit = nullptr;

    // Staff sign-in card: the head's only.
    QFrame *staffSignInCard = nullptr;
    QLineEdit *staffFirstPasswordEdit = nullptr;
    QCheckBox *showStaffPasswordCheck = nullptr;

    QBoxLayout *columnsLayout = nullptr;

    // Per field, what the page read of it and whether it is being edited.
    KeptEdits m_edits;
    // The refusal's news, per setting key, into m_edits.
    std::function<void(const QString &key, const QString &stored)> learnInto(
        const QHash<QString, const QWidget *> &fieldOf);
    bool m_loadedOnce = false;
    bool m_hiddenSinceLoad = false;
    int m_styledDark = -1;
};

} // namespace orvanta
