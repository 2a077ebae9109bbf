// The AI key tab: the school-wide key, the personal keys of the accounts, and the status of the
// key the signed-in account's generations use.
#include "app/pages/examstudio/ExamStudioPage.h"

#include "app/RoleAccess.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/Prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvanta {

namespace {

const QStringList &aiProviderChoices()
{
    static const QStringList providers{QStringLiteral("Google Gemini"), QStringLiteral("OpenAI"),
        QStringLiteral("Anthropic Claude"), QStringLiteral("Local model (Ollama)")};
    return providers;
}

QComboBox *aiProviderCombo(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    combo->addItems(aiProviderChoices());
    return combo;
}

QLineEdit *aiKeyField(QWidget *parent, const char *name, const QString &placeholder)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

void ExamStudioPage::buildAiKeysTab(QScrollArea *scroll)
{
    // The forms scroll rather than shrink: squeezed below their height on a
    // small screen, the key fields were drawn over one another and the
    // buttons' texts were cut.
    scroll->setObjectName(QStringLiteral("aiKeysScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *tab = new QWidget(scroll);
    tab->setObjectName(QStringLiteral("aiKeysTab"));
    scroll->setWidget(tab);
    auto *layout = new QVBoxLayout(tab);
    layout->setSpacing(12);

    auto *school
        = new QGroupBox(QStringLiteral("School-wide AI key (set once by the Principal / Admin)"), tab);
    school->setObjectName(QStringLiteral("schoolAiKeyGroup"));
    auto *schoolForm = new QFormLayout(school);
    schoolProviderCombo = aiProviderCombo(school, "schoolProviderCombo");
    schoolKeyEdit = aiKeyField(school, "schoolKeyEdit", QStringLiteral("Paste the school API key"));
    schoolModelEdit = new QLineEdit(school);
    schoolModelEdit->setObjectName(QStringLiteral("schoolModelEdit"));
    allowTeachersCheck = new QCheckBox(QStringLiteral("Let every teacher use the school key"), school);
    allowTeachersCheck->setObjectName(QStringLiteral("allowTeachersCheck"));
    QPushButton *saveSchool = AppTheme::lookButton(
        QStringLiteral("Save School Key"), QStringLiteral("saveSchoolKeyButton"), nullptr, school);
    connect(saveSchool, &QPushButton::clicked, this, &ExamStudioPage::onSaveUniversalAiKey);
    schoolForm->addRow(QStringLiteral("Provider:"), schoolProviderCombo);
    schoolForm->addRow(QStringLiteral("API key:"), schoolKeyEdit);
    schoolForm->addRow(QStringLiteral("Model:"), schoolModelEdit);
    schoolForm->addRow(allowTeachersCheck);
    schoolForm->addRow(saveSchool);
    layout->addWidget(school);

    auto *personal = new QGroupBox(
        QStringLiteral("Personal teacher AI key (optional \u2014 overrides the school key)"), tab);
    auto *personalForm = new QFormLayout(personal);
    teacherAccountCombo = new QComboBox(personal);
    teacherAccountCombo->setObjectName(QStringLiteral("teacherAccountCombo"));
    // One line per member of staff: the list measures one entry, not each of
    // a large staff, on every change of font or style.
    if (auto *list = qobject_cast<QListView *>(teacherAccountCombo->view()))
        list->setUniformItemSizes(true);
    connect(teacherAccountCombo, &QComboBox::currentIndexChanged, this,
        &ExamStudioPage::onTeacherAccountSelectionChanged);
    personalProviderCombo = aiProviderCombo(personal, "personalProviderCombo");
    personalKeyEdit = aiKeyField(personal, "personalKeyEdit", QStringLiteral("Paste your own API key"));
    personalModelEdit = new QLineEdit(personal);
    personalModelEdit->setObjectName(QStringLiteral("personalModelEdit"));
    preferPersonalCheck = new QCheckBox(QStringLiteral("Always use my personal key first"), personal);
    preferPersonalCheck->setObjectName(QStringLiteral("preferPersonalCheck"));
    QPushButton *savePersonal = AppTheme::lookButton(
        QStringLiteral("Save Personal Key"), QStringLiteral("savePersonalKeyButton"), nullptr, personal);
    connect(savePersonal, &QPushButton::clicked, this, &ExamStudioPage::onSavePersonalAiKey);
    personalForm->addRow(QStringLiteral("Teacher account:"), teacherAccountCombo);
    personalForm->addRow(QStringLiteral("Provider:"), personalProviderCombo);
    personalForm->addRow(QStringLiteral("API key:"), personalKeyEdit);
    personalForm->addRow(QStringLiteral("Model:"), personalModelEdit);
    personalForm->addRow(preferPersonalCheck);
    personalForm->addRow(savePersonal);
    layout->addWidget(personal);

    aiKeyStatusLabel = new QLabel(tab);
    aiKeyStatusLabel->setObjectName(QStringLiteral("aiKeyStatusLabel"));
    aiKeyStatusLabel->setWordWrap(true);
    aiKeyStatusLabel->setStyleSheet(
        QStringLiteral("background: #f0fdf4; border: 1px solid #86efac; border-radius: "
                       "6px; padding: 8px 10px; color: #166534; font-weight: 700;"));
    layout->addWidget(aiKeyStatusLabel);
    auto *hint
        = new QLabel(QStringLiteral("Without any key the built-in curriculum question bank is used, so exams "
                                    "can always be set offline. Keys are stored only in this school's local "
                                    "database."),
            tab);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px;"));
    layout->addWidget(hint);
    layout->addStretch(1);
    for (QFormLayout *form : {schoolForm, personalForm})
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
}

void ExamStudioPage::fillAiKeysTab()
{
    if (!teacherAccountCombo)
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    const bool head = RoleAccess::isHeadRole(user.role);
    {
        const QSignalBlocker blocker(teacherAccountCombo);
        const QString remembered = teacherAccountCombo->currentData().toString();
        teacherAccountCombo->clear();
        if (!user.username.isEmpty())
            teacherAccountCombo->addItem(QStringLiteral("Me (@%1)").arg(user.username), user.username);
        // Only the head roles set the keys of other accounts, so only they see them listed.
        if (head) {
            for (const StaffRecord &staff : db.staffMembers(QString())) {
                if (staff.networkUsername.isEmpty() || staff.networkUsername == user.username)
                    continue;
                teacherAccountCombo->addItem(
                    QStringLiteral("%1 (@%2)").arg(staff.fullName, staff.networkUsername),
                    staff.networkUsername);
            }
        }
        for (int i = 0; i < teacherAccountCombo->count(); ++i) {
            if (teacherAccountCombo->itemData(i).toString() == remembered) {
                teacherAccountCombo->setCurrentIndex(i);
                break;
            }
        }
    }

    const bool schoolKeyAllowed = RoleAccess::canSetSchoolAiKey(user.role);
    // The school key is shown in clear only to those who may change it.
    showSchoolAiKey(ExamAnalyzerEngine::instance().aiProfileFor(QString()), schoolKeyAllowed);
    for (QWidget *field : QList<QWidget *>{schoolProviderCombo, schoolKeyEdit, schoolModelEdit,
             allowTeachersCheck, findChild<QPushButton *>(QStringLiteral("saveSchoolKeyButton"))}) {
        if (field)
            field->setEnabled(schoolKeyAllowed);
    }

    onTeacherAccountSelectionChanged();
    updateAiKeyStatus();
}

namespace {

// Fills an AI key form with what stands, and takes it as read field by
// field where the form still showed what it read before (or shows another
// record now): a field the user changed keeps what it read, so that a save
// compares the user's value with what stood when the user began, also when
// a reload put the user's value back over what it filled.
void fillAiKeyForm(ExamAnalyzerEngine::AiKeyRead &read, bool fresh, QComboBox *provider, QLineEdit *key,
    QLineEdit *model, QCheckBox *flag, const ExamAnalyzerEngine::AiKeyRead &stored)
{
    const bool leftProvider = fresh || provider->currentText() == read.providerShown;
    const bool leftKey = fresh || key->text() == read.key;
    const bool leftModel = fresh || model->text() == read.model;
    const bool leftFlag = fresh || flag->isChecked() == read.flag;
    provider->setCurrentText(stored.provider);
    key->setText(stored.key);
    model->setText(stored.model);
    flag->setChecked(stored.flag);
    if (leftProvider) {
        read.provider = stored.provider;
        read.providerShown = provider->currentText();
    }
    if (leftKey)
        read.key = stored.key;
    if (leftModel)
        read.model = stored.model;
    if (leftFlag)
        read.flag = stored.flag;
}

// What a refused save says stands for one of the form's settings: the form
// takes it as read, so the user's next save writes the value typed knowingly.
void learnAiKeySetting(ExamAnalyzerEngine::AiKeyRead &read, const QString &setting, const QString &stored)
{
    if (setting.contains(QLatin1String("provider"))) {
        read.provider = stored;
        read.providerShown = stored;
    } else if (setting.contains(QLatin1String("model"))) {
        read.model = stored;
    } else {
        read.flag = stored == QLatin1String("1");
    }
}

} // namespace

void ExamStudioPage::showSchoolAiKey(const AiKeyConfiguration &profile, bool keyShown)
{
    fillAiKeyForm(schoolAiRead, !schoolAiReadTaken, schoolProviderCombo, schoolKeyEdit, schoolModelEdit,
        allowTeachersCheck,
        {profile.universalProvider, QString(), keyShown ? profile.universalApiKey : QString(),
            profile.universalModel, profile.allowTeachersUniversal});
    schoolAiReadTaken = true;
}

void ExamStudioPage::onTeacherAccountSelectionChanged()
{
    const QString account = teacherAccountCombo->currentData().toString();
    const AiKeyConfiguration profile = ExamAnalyzerEngine::instance().aiProfileFor(account);
    // The personal key's boxes show this account's: a box the user ticked
    // for another account is that account's, and a reload that shows this
    // one shows its own.
    KeptChoice::setShownRecord(preferPersonalCheck->parentWidget(), account);
    const bool fresh = personalAiReadAccount.isEmpty() || personalAiReadAccount != account;
    fillAiKeyForm(personalAiRead, fresh, personalProviderCombo, personalKeyEdit, personalModelEdit,
        preferPersonalCheck,
        {profile.personalProvider, QString(), profile.personalApiKey, profile.personalModel,
            profile.preferPersonal});
    personalAiReadAccount = account;
}

void ExamStudioPage::updateAiKeyStatus()
{
    const AiKeyConfiguration profile = ExamAnalyzerEngine::instance().aiProfileFor(QString());
    QString source;
    if (profile.activeSource == QLatin1String("PERSONAL_TEACHER_KEY"))
        source = QStringLiteral("your personal key");
    else if (profile.activeSource == QLatin1String("UNIVERSAL_SCHOOL_KEY"))
        source = QStringLiteral("the school-wide key");
    else
        source = QStringLiteral("the built-in curriculum question bank (no key set)");
    if (aiStatusBanner)
        aiStatusBanner->setText(QStringLiteral("AI assistance is using %1 \u2014 %2, model %3.")
                                    .arg(source, profile.activeProvider, profile.activeModel));
    if (aiKeyStatusLabel)
        aiKeyStatusLabel->setText(QStringLiteral("Active for @%1: %2 \u00b7 %3 \u00b7 %4 \u00b7 key %5")
                                      .arg(profile.userName, source, profile.activeProvider,
                                          profile.activeModel, profile.activeKeyMasked));
}

void ExamStudioPage::onSaveUniversalAiKey()
{
    QString error;
    // Compared with what the form read: another desk's change to a field the
    // user left stands, and one to a field the user changed refuses the save.
    const bool saved = ExamAnalyzerEngine::instance().saveUniversalAiKey(schoolProviderCombo->currentText(),
        schoolKeyEdit->text(), schoolModelEdit->text(), allowTeachersCheck->isChecked(), &error,
        &schoolAiRead, [this](const QString &setting, const QString &stored) {
            learnAiKeySetting(schoolAiRead, setting, stored);
        });
    const AiKeyConfiguration profile = ExamAnalyzerEngine::instance().aiProfileFor(QString());
    const bool keyShown = RoleAccess::canSetSchoolAiKey(DatabaseManager::instance().currentUser().role);
    if (saved) {
        // The form shows what stands now, which is what it has read.
        schoolAiReadTaken = false;
        showSchoolAiKey(profile, keyShown);
    } else if (keyShown && profile.universalApiKey.trimmed() != schoolAiRead.key.trimmed()) {
        // A key changed meanwhile: the form shows it, as read.
        schoolAiRead.key = profile.universalApiKey;
        schoolKeyEdit->setText(profile.universalApiKey);
    }
    updateAiKeyStatus();
    if (saved)
        Prompt::information(this, QStringLiteral("Saved"), QStringLiteral("School-wide AI key saved."));
    else
        Prompt::warning(this, QStringLiteral("Not Saved"), error);
}

void ExamStudioPage::onSavePersonalAiKey()
{
    const QString account = teacherAccountCombo->currentData().toString();
    QString error;
    const bool saved
        = ExamAnalyzerEngine::instance().savePersonalAiKey(account, personalProviderCombo->currentText(),
            personalKeyEdit->text(), personalModelEdit->text(), preferPersonalCheck->isChecked(), &error,
            personalAiReadAccount == account ? &personalAiRead : nullptr,
            [this](const QString &setting, const QString &stored) {
                learnAiKeySetting(personalAiRead, setting, stored);
            });
    const AiKeyConfiguration profile = ExamAnalyzerEngine::instance().aiProfileFor(account);
    if (saved) {
        personalAiReadAccount.clear();
        onTeacherAccountSelectionChanged();
    } else if (profile.personalApiKey.trimmed() != personalAiRead.key.trimmed()) {
        personalAiRead.key = profile.personalApiKey;
        personalKeyEdit->setText(profile.personalApiKey);
    }
    updateAiKeyStatus();
    if (saved)
        Prompt::information(
            this, QStringLiteral("Saved"), QStringLiteral("Personal AI key saved for @%1.").arg(account));
    else
        Prompt::warning(this, QStringLiteral("Not Saved"), error);
}

} // namespace orvanta
