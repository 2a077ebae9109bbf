#pragma once

#include "core/ui/CheckedDialog.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace orvanta {

class MultiSelectComboBox;

// The four-step dialog in which an administrator sets the school up: its
// identity, the curricula it offers, its language, currency and calendar, and
// a review. The dialog writes nothing until its finish button; the finish
// stores the whole setup in one transaction or, on any failure, none of it.
// Accepted only after the setup is stored and confirmed.
class InstitutionalSetupWizard : public CheckedDialog
{
    Q_OBJECT

public:
    explicit InstitutionalSetupWizard(QWidget *parent = nullptr);
    ~InstitutionalSetupWizard() override;

    static constexpr int stepCount = 4;

private slots:
    void onNextStep();
    void onPrevStep();
    void onFinishSetup();
    void onCurriculaChanged();
    void onLanguageChanged(int index);
    void onCurrencyChanged(int index);

private:
    void buildUi();
    QWidget *buildIdentityStep();
    QWidget *buildCurriculaStep();
    QWidget *buildLocalizationStep();
    QWidget *buildReviewStep();
    void updateStep();
    void rebuildSummary();
    // False, after saying so with the field's message, when the school's
    // name is empty; what was typed elsewhere stays.
    bool schoolNameGiven();

    // The ticked curricula in catalogue order; "kenyan_cbc" when none is.
    QStringList chosenCurricula() const;
    // Writes the setup in one transaction. False with the reason when any
    // write failed (then nothing is stored and the services hold the stored
    // state again); a refused class stream or subject of the provisioning
    // does not undo the setup and is reported in `provisioningError`. One
    // activity-log entry, written with the setup, names what it changed;
    // `keptNote` says what stays of curricula no longer chosen; `changes`
    // gets what the setup changed, one line each as a person reads them.
    bool applySetup(const QString &academicYear, QString *error, QString *provisioningError,
        QString *keptNote, QStringList *changes);
    // Each stored setting the wizard writes, with the value the form holds.
    struct FormSetting
    {
        QString key;
        QString label;
        QString value;
    };
    QList<FormSetting> formSettings(const QString &academicYear) const;
    // What the form showed when it opened, by setting: a value still as it
    // was is no change of the user's.
    QHash<QString, QString> m_shownAtOpen;
    // What the store held for each of them when the wizard opened: the
    // save compares against it, never against what the wizard showed.
    QHash<QString, QString> m_readAtOpen;

    QStackedWidget *pageStack = nullptr;
    QPushButton *prevButton = nullptr;
    QPushButton *nextButton = nullptr;
    QPushButton *finishButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *stepBadge = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *subtitleLabel = nullptr;
    QList<QLabel *> stepIndicators;
    QLineEdit *schoolNameEdit = nullptr;
    QLineEdit *campusEdit = nullptr;
    QLineEdit *mottoEdit = nullptr;
    QLineEdit *addressEdit = nullptr;
    QLineEdit *cityCountryEdit = nullptr;
    QLineEdit *phoneEdit = nullptr;
    QLineEdit *emailEdit = nullptr;
    QLineEdit *principalEdit = nullptr;
    MultiSelectComboBox *curriculaSelector = nullptr;
    QLabel *specSchemesLabel = nullptr;
    QLabel *specGradesLabel = nullptr;
    QLabel *specSubjectsLabel = nullptr;
    QLabel *specModeLabel = nullptr;
    QComboBox *languageCombo = nullptr;
    QComboBox *currencyCombo = nullptr;
    QLineEdit *currencySymbolEdit = nullptr;
    QLabel *moneyPreviewLabel = nullptr;
    QLineEdit *academicYearEdit = nullptr;
    QComboBox *calendarCombo = nullptr;
    QCheckBox *provisionCheck = nullptr;
    QLabel *summaryLabel = nullptr;
    int currentStep = 0;
};

} // namespace orvanta
