// The students page: its widgets, the learner table with its filters, the
// selection and the enrolment entry. The actions on learners are in
// StudentsPageActions.cpp, the CSV files in StudentsPageCsv.cpp and the
// learner profile form in StudentProfileDialog.cpp.
#include "app/pages/students/StudentsPage.h"

#include "app/RoleAccess.h"
#include "app/pages/students/StudentProfileDialog.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"
#include "core/ui/TableFill.h"
#include "core/ui/TableItems.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {

enum Column {
    AdmissionColumn,
    NameColumn,
    GenderColumn,
    UpiColumn,
    CurriculumColumn,
    GradeColumn,
    ResidencyColumn,
    GuardianColumn,
    BalanceColumn,
    LockColumn,
    ColumnCount
};

QComboBox *filterCombo(const char *objectName, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->setEditable(false);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(10);
    return combo;
}

// The short name of a senior-school pathway for the grade column; empty for
// none and for the general CBC track.
QString pathwaySuffix(const QString &pathway)
{
    if (pathway.isEmpty() || pathway.startsWith(QLatin1String("General CBC"), Qt::CaseInsensitive))
        return QString();
    if (pathway.contains(QLatin1String("STEM"), Qt::CaseInsensitive))
        return QStringLiteral("STEM");
    if (pathway.contains(QLatin1String("Social"), Qt::CaseInsensitive))
        return QStringLiteral("Social Sciences");
    if (pathway.contains(QLatin1String("Arts"), Qt::CaseInsensitive))
        return QStringLiteral("Arts & Sports");
    return pathway;
}

} // namespace

StudentsPage::StudentsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StudentsPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);

    auto *title = new QLabel(QStringLiteral("Students & Enrollment"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);

    scopeBadge = new QPushButton(this);
    scopeBadge->setObjectName(QStringLiteral("scopeBadge"));
    scopeBadge->setCursor(Qt::PointingHandCursor);
    scopeBadge->hide();

    QPushButton *enrolButton = AppTheme::lookButton(
        QStringLiteral("+ Enroll New Student"), "enrollStudentButton", "PrimaryButton", this);
    enrolButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #2563eb; color: #ffffff; font-weight: 700; "
                       "font-size: 13px; padding: "
                       "7px 16px; border-radius: 6px; }QPushButton:hover { background-color: #1d4ed8; }"));
    QPushButton *classesButton = AppTheme::lookButton(QStringLiteral("\U0001F3EB Manage Classes && Streams"),
        "manageClassesButton", "SecondaryButton", this);
    QPushButton *reportCardButton = AppTheme::lookButton(
        QStringLiteral("Print Report Card"), "reportCardButton", "SuccessButton", this);
    QPushButton *idCardButton
        = AppTheme::lookButton(QStringLiteral("Print Student ID Card"), "idCardButton", "GoldButton", this);
    QPushButton *batchButton = AppTheme::lookButton(
        QStringLiteral("Batch ID Sheet"), "batchIdSheetButton", "SecondaryButton", this);
    QPushButton *exportButton = AppTheme::lookButton(
        QStringLiteral("Export Student CSV"), "exportCsvButton", "SecondaryButton", this);
    QPushButton *knecButton
        = AppTheme::lookButton(QStringLiteral("KNEC Reg CSV"), "knecCsvButton", "SecondaryButton", this);
    QPushButton *importButton = AppTheme::lookButton(
        QStringLiteral("Import Students CSV"), "importCsvButton", "SecondaryButton", this);
    QPushButton *pathwayButton = AppTheme::lookButton(
        QStringLiteral("Senior School Pathway"), "pathwayButton", "SecondaryButton", this);
    QPushButton *editButton
        = AppTheme::lookButton(QStringLiteral("Edit Selected"), "editStudentButton", "SecondaryButton", this);
    QPushButton *deleteButton
        = AppTheme::lookButton(QStringLiteral("Delete"), "deleteStudentButton", "DangerButton", this);

    connect(enrolButton, &QPushButton::clicked, this, &StudentsPage::openNewStudentDialog);
    connect(classesButton, &QPushButton::clicked, this, &StudentsPage::requestOpenClasses);
    connect(reportCardButton, &QPushButton::clicked, this, &StudentsPage::onPrintCbcReportCard);
    connect(idCardButton, &QPushButton::clicked, this, &StudentsPage::onPrintStudentIdCard);
    connect(batchButton, &QPushButton::clicked, this, &StudentsPage::onPrintBatchIdCards);
    connect(exportButton, &QPushButton::clicked, this, &StudentsPage::onExportCsv);
    connect(knecButton, &QPushButton::clicked, this, &StudentsPage::onExportKnecRegistrationCsv);
    connect(importButton, &QPushButton::clicked, this, &StudentsPage::onImportCsv);
    connect(pathwayButton, &QPushButton::clicked, this, &StudentsPage::onAssignSeniorPathway);
    connect(editButton, &QPushButton::clicked, this, &StudentsPage::onEditSelected);
    connect(deleteButton, &QPushButton::clicked, this, &StudentsPage::onDeleteSelected);

    layout->addWidget(AppTheme::createFlowRow(
        {scopeBadge, enrolButton, classesButton, reportCardButton, idCardButton, batchButton, exportButton,
            knecButton, importButton, pathwayButton, editButton, deleteButton},
        this, 8, 8));

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setMinimumWidth(280);
    searchEdit->setPlaceholderText(
        QStringLiteral("Search by student name, Admission No, or Registration ID..."));
    searchEdit->setClearButtonEnabled(true);

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    curriculumFilter = filterCombo("curriculumFilter", this);
    curriculumFilter->addItem(QStringLiteral("All Curricula"), QString());
    for (const CurriculumDefinition &curriculum : catalog.allCurricula())
        curriculumFilter->addItem(
            QStringLiteral("%1  %2").arg(curriculum.flag, curriculum.shortName), curriculum.id);
    gradeFilter = filterCombo("gradeFilter", this);
    gradeFilter->addItem(QStringLiteral("All Grades"));
    gradeFilter->addItems(catalog.activeGradeLevels());
    streamFilter = filterCombo("streamFilter", this);
    streamFilter->addItem(QStringLiteral("All Streams"));
    streamFilter->addItems(catalog.activeHouses());
    statusFilter = filterCombo("statusFilter", this);
    statusFilter->addItems({QStringLiteral("All Statuses"), QStringLiteral("Active"),
        QStringLiteral("Graduated"), QStringLiteral("Transferred")});
    layout->addWidget(AppTheme::createFlowRow(
        {searchEdit, curriculumFilter, gradeFilter, streamFilter, statusFilter}, this, 8, 8));

    connect(searchEdit, &QLineEdit::textChanged, this, &StudentsPage::refreshStudents);
    connect(curriculumFilter, &QComboBox::currentIndexChanged, this, &StudentsPage::refreshStudents);
    connect(gradeFilter, &QComboBox::currentTextChanged, this, &StudentsPage::refreshStudents);
    connect(streamFilter, &QComboBox::currentTextChanged, this, &StudentsPage::refreshStudents);
    connect(statusFilter, &QComboBox::currentTextChanged, this, &StudentsPage::refreshStudents);

    studentTable = new QTableWidget(0, ColumnCount, this);
    studentTable->setObjectName(QStringLiteral("studentTable"));
    studentTable->setHorizontalHeaderLabels({QStringLiteral("Adm No"), QStringLiteral("Learner Full Name"),
        QStringLiteral("Gender"), QStringLiteral("NEMIS UPI"), QStringLiteral("Curriculum"),
        QStringLiteral("Grade & Pathway"), QStringLiteral("Residency"), QStringLiteral("Guardian & Mobile"),
        QStringLiteral("Balance (%1)").arg(LocalizationManager::instance()->currencyCode()),
        QStringLiteral("Report Lock")});
    studentTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    studentTable->setSelectionMode(QAbstractItemView::SingleSelection);
    studentTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    studentTable->setAlternatingRowColors(true);
    studentTable->setWordWrap(false);
    studentTable->verticalHeader()->hide();
    // Every row is one line high; a fixed height spares the table measuring
    // thousands of rows.
    studentTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    studentTable->verticalHeader()->setDefaultSectionSize(30);
    QHeaderView *header = studentTable->horizontalHeader();
    // Columns sized to their contents would measure every row of the table on
    // every refresh; they get widths that fit their usual texts instead and
    // stay adjustable.
    const int widths[ColumnCount] = {100, 155, 70, 100, 150, 150, 90, 175, 115, 110};
    for (int column = 0; column < ColumnCount; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, widths[column]);
    }
    header->setStretchLastSection(true);
    // A double click opens the learner's form only for a role that may edit
    // it; for the others it is not an offer to refuse.
    connect(studentTable, &QTableWidget::cellDoubleClicked, this, [this] {
        if (RoleAccess::canEnrollLearners(DatabaseManager::instance().currentUser().role))
            onEditSelected();
    });
    layout->addWidget(studentTable, 1);

    refreshStudents();
}

StudentsPage::~StudentsPage() = default;

bool StudentsPage::mayEnrollLearners()
{
    const QString role = DatabaseManager::instance().currentUser().role;
    if (RoleAccess::canEnrollLearners(role))
        return true;
    Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
    return false;
}

void StudentsPage::applyRoleRule(const QString &role)
{
    // An action the role may not take is not offered: the buttons that
    // write learners need the enrolment right, and the classes shortcut
    // leads to the staff page, which not every role opens.
    const bool mayEnroll = RoleAccess::canEnrollLearners(role);
    for (const char *name : {"enrollStudentButton", "importCsvButton", "pathwayButton", "editStudentButton",
             "deleteStudentButton"}) {
        if (auto *button = findChild<QPushButton *>(QLatin1String(name)))
            button->setVisible(mayEnroll);
    }
    if (auto *classes = findChild<QPushButton *>(QStringLiteral("manageClassesButton")))
        classes->setVisible(RoleAccess::canAccessPage(6, role));
}

void StudentsPage::refreshStudents()
{
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    applyRoleRule(user.role);
    const TeacherScope scope = db.teacherScopeFor(user);

    const QString curriculumId = curriculumFilter->currentData().toString();
    const QList<StudentRecord> loaded = db.studentsForUser(user, searchEdit->text(),
        gradeFilter->currentText(), streamFilter->currentText(), statusFilter->currentText());

    currentStudents.clear();
    if (curriculumId.isEmpty()) {
        currentStudents = loaded;
    } else {
        const CurriculumCatalog &catalog = CurriculumCatalog::instance();
        for (const StudentRecord &student : loaded) {
            const QString stored = student.curriculumId.isEmpty() ? student.curriculum : student.curriculumId;
            if (catalog.resolveCurriculumId(stored, student.gradeLevel) == curriculumId)
                currentStudents.append(student);
        }
    }

    TableFill studentTableFill(studentTable);
    const int keptRow = studentTable->currentRow();
    studentTable->setRowCount(int(currentStudents.size()));
    for (int row = 0; row < currentStudents.size(); ++row)
        fillRow(row, currentStudents.at(row));
    if (!currentStudents.isEmpty() && (keptRow < 0 || keptRow >= currentStudents.size()))
        studentTable->selectRow(0);
    studentTableFill.finish();

    if (scope.scoped) {
        QString classText = scope.classGrade;
        if (!scope.classStream.isEmpty())
            classText += QStringLiteral(" (%1)").arg(scope.classStream);
        // A button reads "&" as a mnemonic mark; doubled, it shows as itself.
        scopeBadge->setText(
            QStringLiteral("\U0001F512 Teacher View: %1 & Taught Classes  \u2022  %2 Learners")
                .arg(classText)
                .arg(currentStudents.size())
                .replace(QLatin1Char('&'), QStringLiteral("&&")));
        scopeBadge->setStyleSheet(
            QStringLiteral(
                "background: %1; color: %2; border: 1.5px solid %3; border-radius: 6px; padding: 6px "
                "14px; font-size: 12px; font-weight: 700;")
                .arg(AppTheme::themed("#eff6ff", "#0c1a33"), AppTheme::themed("#1d4ed8", "#93c5fd"),
                    AppTheme::themed("#bfdbfe", "#1e3a8a")));
        scopeBadge->show();
    } else {
        scopeBadge->hide();
    }
    if (auto *title = findChild<QLabel *>(QStringLiteral("PageTitle"))) {
        title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800; color: %1;")
                                 .arg(AppTheme::themed("#0f172a", "#f8fafc")));
    }
}

void StudentsPage::fillRow(int row, const StudentRecord &student)
{
    const LocalizationManager &localization = *LocalizationManager::instance();
    studentTable->setItem(row, AdmissionColumn, textItem(student.admissionNo));
    studentTable->setItem(row, NameColumn, textItem(student.fullName));
    studentTable->setItem(row, GenderColumn, textItem(student.gender));
    studentTable->setItem(row, UpiColumn, textItem(student.nemisUpi));
    QTableWidgetItem *curriculum = textItem(student.curriculum);
    curriculum->setToolTip(student.curriculum);
    studentTable->setItem(row, CurriculumColumn, curriculum);

    // A learner without a stream is listed under the first stream; the
    // stored stream stays empty.
    QString grade = QStringLiteral("%1 (%2)").arg(
        student.gradeLevel, student.stream.isEmpty() ? QStringLiteral("East") : student.stream);
    const QString suffix = pathwaySuffix(student.pathway);
    if (!suffix.isEmpty())
        grade += QStringLiteral(" \u2022 %1").arg(suffix);
    studentTable->setItem(row, GradeColumn, textItem(grade));
    studentTable->setItem(row, ResidencyColumn, textItem(student.boardingStatus));
    QTableWidgetItem *guardian
        = textItem(QStringLiteral("%1 (%2)").arg(student.guardianName, student.guardianPhone));
    guardian->setToolTip(guardian->text());
    studentTable->setItem(row, GuardianColumn, guardian);

    QTableWidgetItem *balance = textItem(localization.formatMoney(student.feeBalance));
    balance->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    balance->setForeground(QColor(student.feeBalance > 0.01 ? AppTheme::themed("#dc2626", "#f87171")
                                                            : AppTheme::themed("#059669", "#34d399")));
    studentTable->setItem(row, BalanceColumn, balance);

    QTableWidgetItem *lock = textItem(
        student.feeLocked ? QStringLiteral("\U0001F512 Fee Locked") : QStringLiteral("\u2713 Cleared"));
    lock->setForeground(QColor(
        student.feeLocked ? AppTheme::themed("#b91c1c", "#f87171") : AppTheme::themed("#15803d", "#4ade80")));
    lock->setTextAlignment(Qt::AlignCenter);
    studentTable->setItem(row, LockColumn, lock);
}

StudentRecord StudentsPage::selectedStudent() const
{
    const int row = studentTable->currentRow();
    if (row >= 0 && row < currentStudents.size())
        return currentStudents.at(row);
    if (!currentStudents.isEmpty())
        return currentStudents.first();
    return StudentRecord();
}

void StudentsPage::openNewStudentDialog()
{
    openStudentDialog(StudentRecord());
}

void StudentsPage::openStudentDialog(const StudentRecord &student)
{
    // The main window's entries and the students/new link arrive here
    // directly, so the right is checked here and not only at the button.
    if (!mayEnrollLearners())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    // The number offered is the next one free in the whole school, not a
    // count of the learners this page happens to list.
    const QString proposed = student.admissionNo.trimmed().isEmpty()
        ? db.nextAdmissionNumber(QStringLiteral("ADM-%1-").arg(Clock::today().year()), 3)
        : QString();
    StudentProfileDialog dialog(student, proposed, this);
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    refreshStudents();
}

} // namespace orvanta
