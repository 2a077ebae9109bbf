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
    const AiKeyConfiguration profile = ExamAnalyzerEngine::instance().aiProfileFor(QString());
    schoolProviderCombo->setCurrentText(profile.universalProvider);
    // The school key is shown in clear only to those who may change it.
    schoolKeyEdit->setText(schoolKeyAllowed ? profile.universalApiKey : QString());
    schoolModelEdit->setText(profile.universalModel);
    allowTeachersCheck->setChecked(profile.allowTeachersUniversal);
    for (QWidget *field : QList<QWidget *>{schoolProviderCombo, schoolKeyEdit, schoolModelEdit,
             allowTeachersCheck, findChild<QPushButton *>(QStringLiteral("saveSchoolKeyButton"))}) {
        if (field)
            field->setEnabled(schoolKeyAllowed);
    }

    onTeacherAccountSelectionChanged();
    updateAiKeyStatus();
}

void ExamStudioPage::onTeacherAccountSelectionChanged()
{
    const QString account = teacherAccountCombo->currentData().toString();
    const AiKeyConfiguration profile = ExamAnalyzerEngine::instance().aiProfileFor(account);
    // The personal key's boxes show this account's: a box the user ticked
    // for another account is that account's, and a reload that shows this
    // one shows its own.
    KeptChoice::setShownRecord(preferPersonalCheck->parentWidget(), account);
    personalProviderCombo->setCurrentText(profile.personalProvider);
    personalKeyEdit->setText(profile.personalApiKey);
    personalModelEdit->setText(profile.personalModel);
    preferPersonalCheck->setChecked(profile.preferPersonal);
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
    const bool saved = ExamAnalyzerEngine::instance().saveUniversalAiKey(schoolProviderCombo->currentText(),
        schoolKeyEdit->text(), schoolModelEdit->text(), allowTeachersCheck->isChecked(), &error);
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
            personalKeyEdit->text(), personalModelEdit->text(), preferPersonalCheck->isChecked(), &error);
    updateAiKeyStatus();
    if (saved)
        Prompt::information(
            this, QStringLiteral("Saved"), QStringLiteral("Personal AI key saved for @%1.").arg(account));
    else
        Prompt::warning(this, QStringLiteral("Not Saved"), error);
}

} // namespace orvanta
