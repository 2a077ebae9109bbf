#include "app/pages/students/StudentProfileDialog.h"

#include "core/curriculum/CbcRubric.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/records/IdentityKey.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/Prompt.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusLearnerNew("new learner", FormCensus::Kind::Creates);
const FormCensus::Entry censusLearnerEdit("learner", FormCensus::Kind::Edits);
} // namespace

namespace {

// One tab's form. It scrolls, so a small screen or window shows every field
// at its full height instead of squeezing the rows into one another.
QFormLayout *tabForm(QTabWidget *tabs, const QString &title, QWidget **page)
{
    auto *scroll = new QScrollArea(tabs);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    *page = new QWidget(scroll);
    (*page)->setObjectName(QStringLiteral("profileTabPage"));
    auto *column = new QVBoxLayout(*page);
    column->setContentsMargins(14, 14, 14, 14);
    auto *form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // A field that does not fit beside its label goes under it: the form is
    // never wider than its tab, so moving through it with Tab never scrolls
    // the labels out of view sideways.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addLayout(form);
    // Rows stay together at the top of a tab with few fields.
    column->addStretch(1);
    scroll->setWidget(*page);
    // A tab title is shown through a mnemonic-aware label: "&" is doubled to
    // show as itself.
    tabs->addTab(scroll, QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    return form;
}

QLineEdit *profileLineEdit(
    const char *objectName, const QString &text, const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setPlaceholderText(placeholder);
    return edit;
}

// A list as wide as its field allows, not as its longest item: a curriculum
// name must not make the form wider than its tab.
QComboBox *fieldSized(QComboBox *combo)
{
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    return combo;
}

// A fixed list showing the stored value. A value the list does not offer (an
// imported "M", a residency "Boarder") is kept as an item of its own, so that
// saving the learner again does not quietly turn it into the first item. An
// empty value opens on the first item, or, when `choose` is given, on no item
// with `choose` as the hint: what the learner's record must state is chosen
// by the user, never left on whatever the list offers first.
QComboBox *fixedList(const char *objectName, const QStringList &items, const QString &stored, QWidget *parent,
    const QString &choose = QString())
{
    auto *combo = fieldSized(new QComboBox(parent));
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->addItems(items);
    if (stored.isEmpty() && !choose.isEmpty()) {
        combo->setPlaceholderText(choose);
        combo->setCurrentIndex(-1);
    }
    if (!stored.isEmpty()) {
        int index = combo->findText(stored);
        if (index < 0) {
            combo->addItem(stored);
            index = combo->count() - 1;
        }
        combo->setCurrentIndex(index);
    }
    return combo;
}

QString trimmedText(const QLineEdit *edit)
{
    return edit->text().trimmed();
}

// A row of a profile form. The label names its field as its buddy, so "&"
// would read as a mnemonic mark; doubled, it shows as itself.
void addProfileRow(QFormLayout *form, const QString &label, QWidget *field)
{
    form->addRow(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")), field);
}

// The first day a date of birth can take; the field shows it as "not
// recorded".
const QDate kNoBirthDate(1900, 1, 1);

// A stored date of birth as a date: the ISO form the program stores, or a
// day-first form an older record or an import may hold. Invalid when none
// fits.
QDate readBirthDate(const QString &stored)
{
    const QString text = stored.trimmed();
    QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    for (const char *format : {"dd/MM/yyyy", "d/M/yyyy", "dd-MM-yyyy", "d-M-yyyy", "dd.MM.yyyy"}) {
        if (date.isValid())
            break;
        date = QDate::fromString(text, QString::fromLatin1(format));
    }
    return date;
}

} // namespace

StudentProfileDialog::StudentProfileDialog(
    const StudentRecord &student, const QString &proposedAdmissionNo, QWidget *parent)
    : CheckedDialog(student.id < 1 ? censusLearnerNew : censusLearnerEdit, parent)
    , m_student(student)
    , m_proposedAdmissionNo(student.admissionNo.isEmpty() ? proposedAdmissionNo.trimmed() : QString())
{
    const bool isNew = student.id < 1;
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    m_storedOwnLock = !isNew && db.studentOwnFeeLock(student.id);

    setObjectName(QStringLiteral("StudentProfileDialog"));
    setModal(true);
    setWindowTitle(isNew ? QStringLiteral("New Learner Onboarding & Admission Wizard")
                         : QStringLiteral("Student Profile & Academic Record"));
    AppTheme::fitToScreen(this, 680, 620, 440, 380);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);

    auto *headerRow = new QHBoxLayout();
    auto *icon = new QLabel(AppTheme::iconGlyph(0xF19D), this);
    icon->setFont(AppTheme::iconFont(18));
    icon->setStyleSheet(
        QStringLiteral("color: %1; padding: 4px;").arg(AppTheme::themed("#2563eb", "#60a5fa")));
    headerRow->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto *title = new QLabel(isNew ? QStringLiteral("Kenyan School Multi-Step Learner Onboarding")
                                   : QStringLiteral("Edit Learner Profile"),
        this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 800; color: %1;")
                             .arg(AppTheme::themed("#0f172a", "#f8fafc")));
    auto *subtitle
        = new QLabel(QStringLiteral("CBC, 8-4-4 & Cambridge tracks \u2022 Prior school clearance \u2022 "
                                    "Medical and emergency profile"),
            this);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(
        QStringLiteral("font-size: 11px; color: %1;").arg(AppTheme::themed("#64748b", "#94a3b8")));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    layout->addLayout(headerRow);

    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("profileTabs"));
    // Four tab titles fit the dialog's width side by side.
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 7px 9px; }"));
    layout->addWidget(tabs, 1);

    // 1. Identity & Curriculum
    QWidget *identityPage = nullptr;
    QFormLayout *identity = tabForm(tabs, QStringLiteral("1. Identity & Curriculum"), &identityPage);
    admissionNoEdit = profileLineEdit("admissionNoEdit",
        student.admissionNo.isEmpty() ? proposedAdmissionNo : student.admissionNo, QString(), identityPage);
    fullNameEdit = profileLineEdit(
        "fullNameEdit", student.fullName, QStringLiteral("e.g. Wanjiku Achieng Otieno"), identityPage);
    genderCombo = fixedList("genderCombo", {QStringLiteral("Female"), QStringLiteral("Male")}, student.gender,
        identityPage, QStringLiteral("Choose the gender"));
    // The date of birth is chosen as a date and stored as an ISO date, never
    // as whatever was typed.
    dobEdit = new QDateEdit(identityPage);
    dobEdit->setObjectName(QStringLiteral("dobEdit"));
    dobEdit->setCalendarPopup(true);
    dobEdit->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    dobEdit->setDateRange(kNoBirthDate, Clock::today());
    dobEdit->setSpecialValueText(QStringLiteral("Not recorded"));
    const QDate storedBirth = readBirthDate(student.dob);
    if (storedBirth.isValid() && storedBirth > kNoBirthDate && storedBirth <= Clock::today()) {
        dobEdit->setDate(storedBirth);
    } else {
        dobEdit->setDate(kNoBirthDate);
        m_unreadDob = student.dob.trimmed();
        if (!m_unreadDob.isEmpty())
            dobEdit->setToolTip(
                QStringLiteral("Stored as \u201c%1\u201d; choose the date to replace it.").arg(m_unreadDob));
    }
    // A calendar opened on an unrecorded date starts in a school year's
    // range rather than in 1900.
    dobEdit->calendarWidget()->installEventFilter(this);
    nemisUpiEdit = profileLineEdit(
        "nemisUpiEdit", student.nemisUpi, QStringLiteral("NEMIS UPI / National ID (optional)"), identityPage);
    birthCertEdit = profileLineEdit("birthCertEdit", student.birthCertNo,
        QStringLiteral("Birth Certificate / Entry No (NEMIS)"), identityPage);
    knecAssessmentEdit = profileLineEdit("knecAssessmentEdit", student.knecAssessmentNo,
        QStringLiteral("KNEC KPSEA / KJSEA Assessment No"), identityPage);

    curriculumCombo = fieldSized(new QComboBox(identityPage));
    curriculumCombo->setObjectName(QStringLiteral("curriculumCombo"));
    for (const CurriculumDefinition &curriculum : catalog.allCurricula()) {
        curriculumCombo->addItem(
            QStringLiteral("%1  %2 (%3)").arg(curriculum.flag, curriculum.name, curriculum.shortName),
            curriculum.id);
    }
    const QString chosenId = isNew ? catalog.currentCurriculumId()
                                   : catalog.resolveCurriculumId(student.curriculumId, student.gradeLevel);
    const int curriculumIndex = curriculumCombo->findData(chosenId);
    if (curriculumIndex >= 0)
        curriculumCombo->setCurrentIndex(curriculumIndex);
    // A curriculum's full name rarely fits its field; its tool tip has it.
    const auto showCurriculumName = [this] { curriculumCombo->setToolTip(curriculumCombo->currentText()); };
    showCurriculumName();
    connect(curriculumCombo, &QComboBox::currentIndexChanged, this, showCurriculumName);

    gradeCombo = fieldSized(new QComboBox(identityPage));
    gradeCombo->setObjectName(QStringLiteral("gradeCombo"));
    gradeCombo->setEditable(true);
    gradeCombo->lineEdit()->setPlaceholderText(QStringLiteral("Choose the grade"));
    fillGradeCombo();
    if (!student.gradeLevel.isEmpty())
        gradeCombo->setCurrentText(student.gradeLevel);
    connect(curriculumCombo, &QComboBox::currentIndexChanged, this, &StudentProfileDialog::fillGradeCombo);

    streamCombo = fieldSized(new QComboBox(identityPage));
    streamCombo->setObjectName(QStringLiteral("streamCombo"));
    streamCombo->setEditable(true);
    streamCombo->lineEdit()->setPlaceholderText(QStringLiteral("Choose or type the stream"));
    fillStreamCombo();
    connect(gradeCombo, &QComboBox::currentTextChanged, this, &StudentProfileDialog::fillStreamCombo);
    if (!student.stream.isEmpty())
        streamCombo->setCurrentText(student.stream);

    pathwayCombo = fieldSized(new QComboBox(identityPage));
    pathwayCombo->setObjectName(QStringLiteral("pathwayCombo"));
    pathwayCombo->setEditable(true);
    pathwayCombo->addItems(cbcSeniorPathways());
    if (!student.pathway.isEmpty())
        pathwayCombo->setCurrentText(student.pathway);
    // A long pathway shows from its start, not scrolled to its end.
    pathwayCombo->lineEdit()->setCursorPosition(0);
    pathwayCombo->setToolTip(pathwayCombo->currentText());
    connect(pathwayCombo, &QComboBox::currentTextChanged, pathwayCombo, &QWidget::setToolTip);
    residencyCombo = fixedList("residencyCombo", {QStringLiteral("Day Scholar"), QStringLiteral("Boarding")},
        student.boardingStatus, identityPage, QStringLiteral("Choose the residency"));

    // The learner's own lock, as stored; the lock the list shows may come
    // from the balance alone, and saving that would make it outlive the debt.
    feeLockCheck
        = new QCheckBox(QStringLiteral("Locked by the school, whatever the fee balance"), identityPage);
    feeLockCheck->setObjectName(QStringLiteral("feeLockCheck"));
    feeLockCheck->setChecked(m_storedOwnLock);
    // Setting the lock is the fee desk's (the store refuses anyone else): a
    // Secretary who may edit the learner reads the lock and cannot change
    // it, rather than be refused after saving.
    feeLockCheck->setEnabled(RoleAccess::canManageFees(DatabaseManager::instance().currentUser().role));

    addProfileRow(identity, QStringLiteral("Admission No:"), admissionNoEdit);
    addProfileRow(identity, QStringLiteral("Full Legal Name:"), fullNameEdit);
    addProfileRow(identity, QStringLiteral("Gender:"), genderCombo);
    addProfileRow(identity, QStringLiteral("Date of Birth:"), dobEdit);
    addProfileRow(identity, QStringLiteral("NEMIS UPI / National ID:"), nemisUpiEdit);
    addProfileRow(identity, QStringLiteral("Birth Cert / Entry No:"), birthCertEdit);
    addProfileRow(identity, QStringLiteral("KNEC Assessment No:"), knecAssessmentEdit);
    addProfileRow(identity, QStringLiteral("Curriculum Offered:"), curriculumCombo);
    addProfileRow(identity, QStringLiteral("Grade / Year Level:"), gradeCombo);
    addProfileRow(identity, QStringLiteral("Class Stream / Section:"), streamCombo);
    addProfileRow(identity, QStringLiteral("Track / Pathway (Optional):"), pathwayCombo);
    addProfileRow(identity, QStringLiteral("Residency Mode:"), residencyCombo);
    addProfileRow(identity, QStringLiteral("Report Card Fee Lock:"), feeLockCheck);

    // 2. Prior School / Transfer
    QWidget *priorPage = nullptr;
    QFormLayout *prior = tabForm(tabs, QStringLiteral("2. Prior School / Transfer"), &priorPage);
    // The store's own default for a learner admitted without a category.
    const QString storedCategory = student.enrollmentType == QLatin1String("NEW_ADMISSION")
        ? QStringLiteral("New Admission (Standard Entry)")
        : student.enrollmentType;
    enrollmentCombo = fixedList("enrollmentCombo",
        {QStringLiteral("New Admission (Standard Entry)"),
            QStringLiteral("Transfer-In (From Another School)")},
        storedCategory, priorPage);
    previousSchoolEdit = profileLineEdit("previousSchoolEdit", student.previousSchool,
        QStringLiteral("Name of previous primary / junior school"), priorPage);
    transferLetterEdit = profileLineEdit("transferLetterEdit", student.transferLetterNo,
        QStringLiteral("e.g. MOE/TRF/2026/041 or School Clearance Ref"), priorPage);
    transferNotesEdit = new QPlainTextEdit(student.transferNotes, priorPage);
    transferNotesEdit->setObjectName(QStringLiteral("transferNotesEdit"));
    transferNotesEdit->setMaximumHeight(70);
    transferNotesEdit->setPlaceholderText(
        QStringLiteral("Additional admission remarks, transfer reasons, or previous term grades summary..."));
    updateTransferFields();
    connect(
        enrollmentCombo, &QComboBox::currentTextChanged, this, &StudentProfileDialog::updateTransferFields);
    addProfileRow(prior, QStringLiteral("Enrollment Category:"), enrollmentCombo);
    addProfileRow(prior, QStringLiteral("Previous School Name:"), previousSchoolEdit);
    addProfileRow(prior, QStringLiteral("Clearance / Transfer Letter Ref:"), transferLetterEdit);
    addProfileRow(prior, QStringLiteral("Admission Remarks:"), transferNotesEdit);

    // 3. Guardian & Contacts
    QWidget *guardianPage = nullptr;
    QFormLayout *guardian = tabForm(tabs, QStringLiteral("3. Guardian & Contacts"), &guardianPage);
    guardianNameEdit = profileLineEdit(
        "guardianNameEdit", student.guardianName, QStringLiteral("e.g. Peter Otieno Ouma"), guardianPage);
    guardianPhoneEdit = profileLineEdit("guardianPhoneEdit", student.guardianPhone,
        QStringLiteral("+2547XXXXXXXX (for SMS fee & school alerts)"), guardianPage);
    guardianEmailEdit = profileLineEdit("guardianEmailEdit", student.guardianEmail,
        QStringLiteral("parent@example.com (for report cards & statements)"), guardianPage);
    emergencyPhoneEdit = profileLineEdit("emergencyPhoneEdit", student.emergencyPhone,
        QStringLiteral("+2547XXXXXXXX (alternative line or relative)"), guardianPage);
    addProfileRow(guardian, QStringLiteral("Guardian Full Name:"), guardianNameEdit);
    addProfileRow(guardian, QStringLiteral("Primary Mobile (SMS Notices):"), guardianPhoneEdit);
    addProfileRow(guardian, QStringLiteral("Primary Email (PDF Cards):"), guardianEmailEdit);
    addProfileRow(guardian, QStringLiteral("Emergency Contact Phone:"), emergencyPhoneEdit);

    // 4. Health & Medical
    QWidget *healthPage = nullptr;
    QFormLayout *health = tabForm(tabs, QStringLiteral("4. Health & Medical"), &healthPage);
    bloodGroupCombo = fixedList("bloodGroupCombo",
        {QStringLiteral("Unknown / Not Tested"), QStringLiteral("A+"), QStringLiteral("A-"),
            QStringLiteral("B+"), QStringLiteral("B-"), QStringLiteral("AB+"), QStringLiteral("AB-"),
            QStringLiteral("O+"), QStringLiteral("O-")},
        student.bloodGroup, healthPage);
    medicalConditionsEdit = new QPlainTextEdit(student.medicalConditions, healthPage);
    medicalConditionsEdit->setObjectName(QStringLiteral("medicalConditionsEdit"));
    medicalConditionsEdit->setMaximumHeight(80);
    medicalConditionsEdit->setPlaceholderText(
        QStringLiteral("Known medical conditions (e.g. Asthma, Diabetes, Epilepsy, None)..."));
    allergiesEdit = profileLineEdit("allergiesEdit", student.allergiesNotes,
        QStringLiteral("Known allergies (e.g. Peanuts, Penicillin, Dust, None)"), healthPage);
    addProfileRow(health, QStringLiteral("Blood Group:"), bloodGroupCombo);
    addProfileRow(health, QStringLiteral("Medical Conditions & Special Care:"), medicalConditionsEdit);
    addProfileRow(health, QStringLiteral("Allergies / Dietary Restrictions:"), allergiesEdit);

    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelLearnerButton"));
    auto *saveButton = new QPushButton(QStringLiteral("%1  &Save").arg(AppTheme::iconGlyph(0xF058)), this);
    saveButton->setObjectName(QStringLiteral("saveLearnerButton"));
    // The glyph comes from the icon font, the words from the button's own.
    QFont buttonFont = saveButton->font();
    buttonFont.setFamilies({buttonFont.family(), AppTheme::iconFont(10).family()});
    saveButton->setFont(buttonFont);
    saveButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &StudentProfileDialog::save);
    layout->addWidget(AppTheme::createModalFooter(cancelButton, saveButton, this));
    // What the form gives back before the user touches it: a date of birth
    // shown as a date, a curriculum by its catalogue name, is no change.
    m_shown = record();
    m_opened = m_shown;
}

void StudentProfileDialog::fillGradeCombo()
{
    const QString curriculumId = curriculumCombo->currentData().toString();
    const QString remembered = gradeCombo->currentText();
    gradeCombo->clear();
    gradeCombo->addItems(CurriculumCatalog::instance().gradeLevels(curriculumId));
    // The field is editable: a grade that the new curriculum does not list
    // stays as typed, and an empty field stays empty until a grade is
    // chosen (the first grade level standing ready would enrol the learner
    // in it by a press of Enter).
    if (!remembered.isEmpty())
        gradeCombo->setCurrentText(remembered);
    else
        gradeCombo->setCurrentIndex(-1);
}

void StudentProfileDialog::fillStreamCombo()
{
    // The stream list may be built before the grade list has its first text.
    if (!streamCombo)
        return;
    const QString grade = gradeCombo->currentText().trimmed();
    const QString curriculumId = curriculumCombo->currentData().toString();
    QStringList streams = DatabaseManager::instance().streamsOfGrade(grade);
    const QString remembered = streamCombo->currentText();
    streamCombo->clear();
    if (streams.isEmpty())
        streams = CurriculumCatalog::instance().houses(curriculumId);
    streamCombo->addItems(streams);
    if (!remembered.isEmpty())
        streamCombo->setCurrentText(remembered);
    else
        streamCombo->setCurrentIndex(-1); // chosen, never the first stream by default
}

void StudentProfileDialog::updateTransferFields()
{
    const bool transfer = enrollmentCombo->currentText().contains(QLatin1String("Transfer"));
    previousSchoolEdit->setEnabled(transfer);
    transferLetterEdit->setEnabled(transfer);
}

StudentRecord StudentProfileDialog::record() const
{
    StudentRecord s = m_student;
    s.admissionNo = trimmedText(admissionNoEdit);
    s.fullName = trimmedText(fullNameEdit);
    s.gender = genderCombo->currentText();
    s.dob = dobEdit->date() == kNoBirthDate ? m_unreadDob : dobEdit->date().toString(Qt::ISODate);
    s.nemisUpi = trimmedText(nemisUpiEdit);
    s.birthCertNo = trimmedText(birthCertEdit);
    s.knecAssessmentNo = trimmedText(knecAssessmentEdit);
    // The curriculum is stored as its catalogue identifier, with the
    // catalogue's name as its label.
    s.curriculumId = curriculumCombo->currentData().toString();
    s.curriculum = CurriculumCatalog::instance().curriculumDefinition(s.curriculumId).name;
    s.gradeLevel = gradeCombo->currentText().trimmed();
    s.stream = streamCombo->currentText().trimmed();
    s.pathway = pathwayCombo->currentText();
    s.boardingStatus = residencyCombo->currentText();
    s.enrollmentType = enrollmentCombo->currentText();
    s.previousSchool = trimmedText(previousSchoolEdit);
    s.transferLetterNo = trimmedText(transferLetterEdit);
    s.transferNotes = transferNotesEdit->toPlainText().trimmed();
    s.guardianName = trimmedText(guardianNameEdit);
    s.guardianPhone = trimmedText(guardianPhoneEdit);
    s.guardianEmail = trimmedText(guardianEmailEdit);
    s.emergencyPhone = trimmedText(emergencyPhoneEdit);
    s.bloodGroup = bloodGroupCombo->currentText();
    s.medicalConditions = medicalConditionsEdit->toPlainText().trimmed();
    s.allergiesNotes = trimmedText(allergiesEdit);
    if (s.status.trimmed().isEmpty())
        s.status = QStringLiteral("Active");
    return s;
}

bool StudentProfileDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && dobEdit && watched == dobEdit->calendarWidget()
        && dobEdit->date() == kNoBirthDate) {
        const QDate typical = Clock::today().addYears(-10);
        dobEdit->calendarWidget()->setCurrentPage(typical.year(), typical.month());
    }
    return QDialog::eventFilter(watched, event);
}

bool StudentProfileDialog::ownFeeLock() const
{
    return feeLockCheck->isChecked();
}

void StudentProfileDialog::save()
{
    StudentRecord learner = record();
    // The number proposed when the form opened, left as it was (or emptied),
    // is the store's to draw in the save's own write: one another desk took
    // meanwhile gives way to the next, and the user is told which the
    // learner got.
    const bool emptied = learner.id < 1 && learner.admissionNo.isEmpty();
    const bool leftToTheStore = emptied
        || (learner.id < 1 && !m_proposedAdmissionNo.isEmpty()
            && writtenAlike(learner.admissionNo, m_proposedAdmissionNo));
    if (leftToTheStore)
        learner.admissionNo.clear();
    if (learner.fullName.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Validation"), QStringLiteral("Student name is required."));
        fullNameEdit->setFocus();
        return;
    }
    // What places the learner in a class and on the school's returns is
    // stated, not taken from the first item of a list.
    const struct
    {
        bool missing;
        const char *message;
        QWidget *field;
    } required[] = {
        {genderCombo->currentIndex() < 0, "Choose the learner's gender.", genderCombo},
        {learner.gradeLevel.isEmpty(), "Choose the learner's grade / year level.", gradeCombo},
        {learner.stream.isEmpty(), "Choose or type the learner's class stream.", streamCombo},
        {residencyCombo->currentIndex() < 0, "Choose the learner's residency mode.", residencyCombo},
    };
    for (const auto &field : required) {
        if (field.missing) {
            Prompt::warning(this, QStringLiteral("Validation"), QString::fromLatin1(field.message));
            field.field->setFocus();
            return;
        }
    }
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    // The learner may be promoted, moved or changed by the portal while the
    // form is open: the save writes what the user changed over what stands.
    FormRead<StudentRecord> asRead(m_student, m_shown, m_opened);
    QString given;
    const bool saved = db.saveStudentEdit(learner, asRead, &error, &given);
    if (saved && leftToTheStore)
        learner.admissionNo = given;
    // A refusal leaves in `asRead` what stands now for each field it named:
    // the form stays open with what was typed and compares its next save
    // against that.
    m_student = asRead.read;
    m_shown = asRead.shown;
    if (!saved) {
        // A number another learner holds is named with that learner, never
        // as the driver's constraint text; the form keeps what was typed.
        for (const StudentRecord &holder : db.studentsWithNumber(learner.admissionNo)) {
            if (holder.id != learner.id) {
                error = QStringLiteral("The admission number %1 is already held by %2. Nothing was saved: "
                                       "enter another number.")
                            .arg(holder.admissionNo, holder.fullName);
                admissionNoEdit->setFocus();
                break;
            }
        }
        Prompt::warning(this, QStringLiteral("Learner Not Saved"), error);
        return;
    }
    // The own lock has its one writer; it is written only when it changed.
    const bool wantLock = ownFeeLock();
    if (wantLock != m_storedOwnLock) {
        int id = learner.id;
        if (id < 1) {
            const QList<StudentRecord> found = db.studentsWithNumber(learner.admissionNo);
            id = found.size() == 1 ? found.first().id : 0;
        }
        if (id < 1 || !db.setStudentFeeLocked(id, wantLock, &error)) {
            // The learner is stored; only the lock is not. Saying so, the
            // form closes as saved, and the lock can be set by editing again.
            Prompt::critical(this, QStringLiteral("Database Error"),
                QStringLiteral("The learner was saved, but the report card fee lock could not be changed: %1")
                    .arg(id < 1 ? QStringLiteral("the new learner could not be found by admission number.")
                                : error));
        }
    }
    if (emptied) {
        Prompt::information(this, QStringLiteral("Admission Number Given"),
            QStringLiteral("%1 was admitted as %2, the next number of the school's series.")
                .arg(learner.fullName, given));
    } else if (leftToTheStore && !writtenAlike(given, m_proposedAdmissionNo)) {
        Prompt::information(this, QStringLiteral("Admission Number Given"),
            QStringLiteral("%1 was admitted as %2: %3, the number proposed when this form opened, was given "
                           "to another learner meanwhile.")
                .arg(learner.fullName, given, m_proposedAdmissionNo));
    }
    accept();
}

} // namespace orvanta
