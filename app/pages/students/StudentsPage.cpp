// The students page: its widgets, the learner table with its filters, the
// selection and the enrolment entry. The actions on learners are in
// StudentsPageActions.cpp, the CSV files in StudentsPageCsv.cpp and the
// learner profile form in StudentProfileDialog.cpp.
#include "app/pages/students/StudentsPage.h"
#include "core/records/PageNames.h"

#include "app/RoleAccess.h"
#include "app/pages/students/StudentListModel.h"
#include "app/pages/students/StudentProfileDialog.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/MoreMenuButton.h"
#include "core/ui/Prompt.h"
#include "core/ui/SearchField.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

namespace orvanta {

namespace {

QComboBox *learnerFilterCombo(const char *objectName, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->setEditable(false);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    return combo;
}

// A menu entry of the page's "More" button, named as the button it stands
// for was.
QAction *moreAction(QMenu *menu, const QString &text, const char *objectName)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(objectName));
    return action;
}

// Disabled buttons look disabled; the theme's buttons have no such look.
QString disabledButtonLook()
{
    return QStringLiteral("QPushButton:disabled, QToolButton:disabled { background-color: %1; color: %2; "
                          "border: 1px solid %3; }")
        .arg(AppTheme::themed("#f1f5f9", "#1e293b"), AppTheme::themed("#94a3b8", "#64748b"),
            AppTheme::themed("#e2e8f0", "#334155"));
}

} // namespace

StudentsPage::StudentsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StudentsPage"));
    auto *layout = new QVBoxLayout(this);
    // The window's header names the page; the room goes to the learners.
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(8);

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
    QPushButton *editButton
        = AppTheme::lookButton(QStringLiteral("Edit Selected"), "editStudentButton", "SecondaryButton", this);
    QPushButton *reportCardButton = AppTheme::lookButton(
        QStringLiteral("Print Report Card"), "reportCardButton", "SuccessButton", this);
    QPushButton *idCardButton
        = AppTheme::lookButton(QStringLiteral("Print Student ID Card"), "idCardButton", "GoldButton", this);
    QPushButton *deleteButton
        = AppTheme::lookButton(QStringLiteral("Delete"), "deleteStudentButton", "DangerButton", this);
    learnerButtons = {editButton, reportCardButton, idCardButton, deleteButton};

    // The actions a user comes for less often wait behind one button.
    QToolButton *moreButton = createMoreMenuButton(QStringLiteral("moreActionsButton"), this);
    QMenu *moreMenu = moreButton->menu();
    moreMenu->setObjectName(QStringLiteral("moreActionsMenu"));
    QAction *classesAction
        = moreAction(moreMenu, QStringLiteral("\U0001F3EB Manage Classes && Streams"), "manageClassesButton");
    QAction *pathwayAction = moreAction(moreMenu, QStringLiteral("Senior School Pathway"), "pathwayButton");
    moreMenu->addSeparator();
    QAction *batchAction = moreAction(moreMenu, QStringLiteral("Batch ID Sheet"), "batchIdSheetButton");
    moreMenu->addSeparator();
    QAction *exportAction = moreAction(moreMenu, QStringLiteral("Export Student CSV"), "exportCsvButton");
    QAction *knecAction = moreAction(moreMenu, QStringLiteral("KNEC Reg CSV"), "knecCsvButton");
    QAction *importAction = moreAction(moreMenu, QStringLiteral("Import Students CSV"), "importCsvButton");
    menuActions = {classesAction, pathwayAction, batchAction, exportAction, knecAction, importAction};

    connect(enrolButton, &QPushButton::clicked, this, &StudentsPage::openNewStudentDialog);
    connect(classesAction, &QAction::triggered, this, &StudentsPage::requestOpenClasses);
    connect(reportCardButton, &QPushButton::clicked, this, &StudentsPage::onPrintCbcReportCard);
    connect(idCardButton, &QPushButton::clicked, this, &StudentsPage::onPrintStudentIdCard);
    connect(batchAction, &QAction::triggered, this, &StudentsPage::onPrintBatchIdCards);
    connect(exportAction, &QAction::triggered, this, &StudentsPage::onExportCsv);
    connect(knecAction, &QAction::triggered, this, &StudentsPage::onExportKnecRegistrationCsv);
    connect(importAction, &QAction::triggered, this, &StudentsPage::onImportCsv);
    connect(pathwayAction, &QAction::triggered, this, &StudentsPage::onAssignSeniorPathway);
    connect(editButton, &QPushButton::clicked, this, &StudentsPage::onEditSelected);
    connect(deleteButton, &QPushButton::clicked, this, &StudentsPage::onDeleteSelected);

    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("studentCountLabel"));
    countLabel->setTextFormat(Qt::PlainText);
    actionRow = AppTheme::createFlowRow({scopeBadge, enrolButton, editButton, reportCardButton, idCardButton,
                                            deleteButton, moreButton, countLabel},
        this, 8, 8);
    actionRow->setObjectName(QStringLiteral("learnerActionRow"));
    layout->addWidget(actionRow);

    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setMinimumWidth(220);
    searchEdit->setPlaceholderText(
        QStringLiteral("Search by student name, Admission No, or Registration ID..."));
    searchEdit->setClearButtonEnabled(true);

    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    curriculumFilter = learnerFilterCombo("curriculumFilter", this);
    curriculumFilter->addItem(QStringLiteral("All Curricula"), QString());
    for (const CurriculumDefinition &curriculum : catalog.allCurricula())
        curriculumFilter->addItem(
            QStringLiteral("%1  %2").arg(curriculum.flag, curriculum.shortName), curriculum.id);
    gradeFilter = learnerFilterCombo("gradeFilter", this);
    gradeFilter->addItem(QStringLiteral("All Grades"));
    gradeFilter->addItems(catalog.activeGradeLevels());
    streamFilter = learnerFilterCombo("streamFilter", this);
    streamFilter->addItem(QStringLiteral("All Streams"));
    streamFilter->addItems(catalog.activeHouses());
    statusFilter = learnerFilterCombo("statusFilter", this);
    statusFilter->addItems({QStringLiteral("All Statuses"), QStringLiteral("Active"),
        QStringLiteral("Graduated"), QStringLiteral("Transferred")});
    layout->addWidget(AppTheme::createFlowRow(
        {searchEdit, curriculumFilter, gradeFilter, streamFilter, statusFilter}, this, 8, 8));

    // The search waits for the typist; the filters narrow what is loaded.
    debounceSearch(searchEdit, [this] { applyFilters(); });
    bindFindShortcut(this, searchEdit);
    connect(curriculumFilter, &QComboBox::currentIndexChanged, this, &StudentsPage::applyFilters);
    connect(gradeFilter, &QComboBox::currentTextChanged, this, &StudentsPage::applyFilters);
    connect(streamFilter, &QComboBox::currentTextChanged, this, &StudentsPage::applyFilters);
    connect(statusFilter, &QComboBox::currentTextChanged, this, &StudentsPage::applyFilters);

    emptyNote = new QLabel(this);
    emptyNote->setObjectName(QStringLiteral("emptyListNote"));
    emptyNote->setTextFormat(Qt::PlainText);
    emptyNote->setWordWrap(true);
    emptyNote->hide();
    layout->addWidget(emptyNote);

    learnerModel = new StudentListModel(this);
    learnerFilter = new StudentListFilter(this);
    learnerFilter->setSourceModel(learnerModel);

    studentTable = new QTableView(this);
    studentTable->setObjectName(QStringLiteral("studentTable"));
    studentTable->setModel(learnerFilter);
    studentTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    studentTable->setSelectionMode(QAbstractItemView::SingleSelection);
    studentTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    studentTable->setAlternatingRowColors(true);
    studentTable->setWordWrap(false);
    // Cut in the middle, a guardian's cell keeps the phone number at its end.
    studentTable->setTextElideMode(Qt::ElideMiddle);
    studentTable->verticalHeader()->hide();
    // Every row is one line high; a fixed height spares the table measuring
    // thousands of rows.
    studentTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    studentTable->verticalHeader()->setDefaultSectionSize(26);
    QHeaderView *header = studentTable->horizontalHeader();
    header->setHighlightSections(false);
    // Columns sized to their contents would measure every row of the table on
    // every refresh; they get widths that fit their usual texts instead and
    // stay adjustable. What a user comes for (the name, the class, the
    // guardian's phone and the balance) stands first, so that it shows on a
    // laptop screen without scrolling sideways.
    using Col = StudentListModel::Column;
    const struct
    {
        Col column;
        int width;
    } shownOrder[] = {{Col::AdmissionColumn, 96}, {Col::NameColumn, 180}, {Col::GradeColumn, 140},
        {Col::GuardianColumn, 290}, {Col::BalanceColumn, 118}, {Col::LockColumn, 112},
        {Col::GenderColumn, 70}, {Col::ResidencyColumn, 96}, {Col::CurriculumColumn, 150},
        {Col::UpiColumn, 110}};
    for (int visual = 0; visual < int(std::size(shownOrder)); ++visual) {
        const int logical = shownOrder[visual].column;
        header->setSectionResizeMode(logical, QHeaderView::Interactive);
        header->resizeSection(logical, shownOrder[visual].width);
        header->moveSection(header->visualIndex(logical), visual);
    }
    header->setStretchLastSection(true);
    // A double click opens the learner's form only for a role that may edit
    // it; for the others it is not an offer to refuse.
    connect(studentTable, &QTableView::doubleClicked, this, [this] {
        if (RoleAccess::canEnrollLearners(DatabaseManager::instance().currentUser().role))
            onEditSelected();
    });
    connect(studentTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &StudentsPage::updateListState);
    layout->addWidget(studentTable, 1);
    connect(LocalizationManager::instance(), &LocalizationManager::curriculumChanged, this,
        [this] { wholeReloadDue = true; });

    refreshStudents();
}

StudentsPage::~StudentsPage() = default;

void StudentsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Arriving on the page, the user can type a name at once.
    searchEdit->setFocus(Qt::OtherFocusReason);
}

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
    // An action the role may not take is not offered: the actions that
    // write learners need the enrolment right, and the classes shortcut
    // leads to the staff page, which not every role opens.
    mayEnrollNow = RoleAccess::canEnrollLearners(role);
    // Balances are fee figures: the fee desk's roles only.
    const bool feesShown = RoleAccess::canManageFees(role);
    learnerModel->setFeesShown(feesShown);
    studentTable->setColumnHidden(StudentListModel::BalanceColumn, !feesShown);
    for (const char *name : {"enrollStudentButton", "editStudentButton", "deleteStudentButton"}) {
        if (auto *button = findChild<QPushButton *>(QLatin1String(name)))
            button->setVisible(mayEnrollNow);
    }
    for (QAction *action : std::as_const(menuActions)) {
        const QString name = action->objectName();
        if (name == QLatin1String("importCsvButton") || name == QLatin1String("pathwayButton"))
            action->setVisible(mayEnrollNow);
        else if (name == QLatin1String("manageClassesButton"))
            action->setVisible(RoleAccess::canAccessPage(6, role));
    }
}

void StudentsPage::refreshStudents()
{
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    applyRoleRule(user.role);
    const TeacherScope scope = db.teacherScopeFor(user);

    // Every learner the user may see; the search and the filters then
    // narrow them on the page. After a few writes only the learners written
    // are read again.
    const int chosenId = selectedStudent().id;
    if (!reloadWritten())
        reloadWhole(chosenId);
    else if (!studentTable->currentIndex().isValid())
        selectLearner(chosenId);

    if (scope.scoped) {
        QString text;
        unlinkedTeacher = scope.staffId <= 0 && scope.classGrade.isEmpty() && scope.grades.isEmpty();
        if (unlinkedTeacher) {
            // Without a staff record the scope is empty; the empty-list note
            // says why.
            text = QStringLiteral("\U0001F512 Teacher View: no staff record linked");
        } else {
            QString classText = scope.classGrade;
            if (!scope.classStream.isEmpty())
                classText += QStringLiteral(" (%1)").arg(scope.classStream);
            const QString count = displayCount(isFilled() ? learnerModel->rowCount() : int(toRead.size()),
                QStringLiteral("learner"), QStringLiteral("learners"));
            text = classText.isEmpty()
                ? QStringLiteral("\U0001F512 Teacher View: Taught Classes  \u2022  %1").arg(count)
                : QStringLiteral("\U0001F512 Teacher View: %1 & Taught Classes  \u2022  %2")
                      .arg(classText, count);
        }
        // A button reads "&" as a mnemonic mark; doubled, it shows as itself.
        scopeBadge->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        scopeBadge->show();
    } else {
        unlinkedTeacher = false;
        scopeBadge->hide();
    }
    applyTheme();
    updateListState();
}

void StudentsPage::applyTheme()
{
    AppTheme::restyle(scopeBadge,
        QStringLiteral("background: %1; color: %2; border: 1.5px solid %3; border-radius: 6px; padding: 6px "
                       "14px; font-size: 12px; font-weight: 700;")
            .arg(AppTheme::themed("#eff6ff", "#0c1a33"), AppTheme::themed("#1d4ed8", "#93c5fd"),
                AppTheme::themed("#bfdbfe", "#1e3a8a")));
    // On the row of buttons alone: a style sheet of the page itself would
    // restyle the learner table too, which with a large school's rows held
    // a theme switch a third of a second.
    AppTheme::restyle(actionRow, disabledButtonLook());
    if (auto *more = findChild<QToolButton *>(QStringLiteral("moreActionsButton"))) {
        AppTheme::restyle(more,
            QStringLiteral("QToolButton { background-color: %1; color: %2; border: 1px solid %3; "
                           "border-radius: 6px; padding: 7px 22px 7px 14px; font-weight: 600; }"
                           "QToolButton:hover { border-color: %4; }"
                           "QToolButton::menu-indicator { subcontrol-position: right center; "
                           "subcontrol-origin: padding; right: 4px; }")
                .arg(AppTheme::themed("#ffffff", "#1e293b"), AppTheme::themed("#1e293b", "#e2e8f0"),
                    AppTheme::themed("#cbd5e1", "#334155"), AppTheme::themed("#94a3b8", "#64748b")));
    }
    AppTheme::restyle(countLabel,
        QStringLiteral("color: %1; font-weight: 600;").arg(AppTheme::themed("#475569", "#94a3b8")));
    AppTheme::restyle(emptyNote,
        QStringLiteral("background: %1; color: %2; border: 1px dashed %3; border-radius: 8px; padding: 14px; "
                       "font-size: 13px;")
            .arg(AppTheme::themed("#f8fafc", "#0f172a"), AppTheme::themed("#334155", "#cbd5e1"),
                AppTheme::themed("#cbd5e1", "#334155")));
    // The learner list takes its colours as its cells are painted.
}

void StudentsPage::applyFilters()
{
    const int chosenId = selectedStudent().id;
    StudentListCriteria criteria;
    criteria.search = searchEdit->text();
    criteria.curriculumId = curriculumFilter->currentData().toString();
    criteria.grade = gradeFilter->currentText();
    criteria.stream = streamFilter->currentText();
    criteria.status = statusFilter->currentText();
    learnerFilter->setCriteria(criteria);
    selectLearner(chosenId);
    updateListState();
}

void StudentsPage::selectLearner(int learnerId)
{
    const int rows = learnerFilter->rowCount();
    if (rows == 0)
        return;
    int row = 0;
    if (learnerId > 0) {
        for (int r = 0; r < rows; ++r) {
            const QModelIndex source = learnerFilter->mapToSource(learnerFilter->index(r, 0));
            if (learnerModel->learnerAt(source.row()).id == learnerId) {
                row = r;
                break;
            }
        }
    }
    const QModelIndex current = studentTable->currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    studentTable->setCurrentIndex(learnerFilter->index(row, StudentListModel::AdmissionColumn));
    studentTable->scrollTo(studentTable->currentIndex());
}

void StudentsPage::updateListState()
{
    const int listed = learnerFilter->rowCount();
    const int loaded = learnerModel->rowCount();
    const QString all = displayCount(loaded, QStringLiteral("learner"), QStringLiteral("learners"));
    if (!isFilled()) {
        // The list is still being read: what the filters found so far, of
        // how many in all.
        countLabel->setText(QStringLiteral("%1 of %2 learners read\u2026")
                                .arg(displayNumber(loaded), displayNumber(int(toRead.size()))));
    } else {
        countLabel->setText(
            listed == loaded ? all : QStringLiteral("%1 of %2").arg(displayNumber(listed), all));
    }

    if (listed > 0 || !isFilled()) {
        emptyNote->hide();
    } else {
        if (unlinkedTeacher) {
            emptyNote->setText(QStringLiteral(
                "No learners to list: no staff record is linked to this account, so the page cannot tell "
                "which classes you teach. Ask the administrator to link your account to your staff "
                "record under %1.")
                                   .arg(PageNames::pointer(PageTarget::StaffDirectory)));
        } else if (loaded > 0) {
            emptyNote->setText(QStringLiteral("No learner matches this search and these filters. Clear the "
                                              "search or choose \u201cAll\u201d in the filters to see every "
                                              "learner."));
        } else if (mayEnrollNow) {
            emptyNote->setText(QStringLiteral(
                "No learners yet. This list will hold every learner of the school with their class, "
                "guardian and fee balance. Enroll the first with \u201c+ Enroll New Student\u201d, or bring "
                "in a class list with More \u203A Import Students CSV."));
        } else {
            emptyNote->setText(QStringLiteral("No learners to list yet. This list will hold the learners "
                                              "with their class, guardian and fee balance once the school "
                                              "office enrolls them."));
        }
        emptyNote->show();
    }

    // The actions on one learner need one chosen, those on the list a list.
    const bool chosen = studentTable->currentIndex().isValid();
    for (QPushButton *button : std::as_const(learnerButtons))
        button->setEnabled(chosen);
    for (QAction *action : std::as_const(menuActions)) {
        const QString name = action->objectName();
        if (name == QLatin1String("batchIdSheetButton") || name == QLatin1String("exportCsvButton"))
            action->setEnabled(listed > 0 || !isFilled());
    }
}

StudentRecord StudentsPage::selectedStudent() const
{
    if (learnerFilter->rowCount() == 0)
        return StudentRecord();
    QModelIndex current = studentTable->currentIndex();
    if (!current.isValid())
        current = learnerFilter->index(0, 0);
    return learnerModel->learnerAt(learnerFilter->mapToSource(current).row());
}

QList<StudentRecord> StudentsPage::currentStudents()
{
    // An action on the listed learners acts on all of them, never on the
    // part read so far.
    finishFill();
    QList<StudentRecord> listed;
    const int rows = learnerFilter->rowCount();
    listed.reserve(rows);
    for (int row = 0; row < rows; ++row)
        listed.append(
            learnerModel->learnerAt(learnerFilter->mapToSource(learnerFilter->index(row, 0)).row()));
    return listed;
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
    // An edit opens on the learner as stored now, not on the page's copy
    // of its last refill: what another desk changed before the form opened
    // is what the form shows and keeps, never a change it is refused over
    // as made "while this form was open".
    StudentRecord opened = student;
    if (student.id > 0) {
        opened = db.studentById(student.id);
        if (opened.id != student.id) {
            Prompt::information(this, QStringLiteral("Learner No Longer on Record"),
                QStringLiteral("%1 (%2) was removed by another desk: there is nothing to edit.")
                    .arg(student.fullName, student.admissionNo));
            refreshStudents();
            return;
        }
    }
    // The number offered is the next one free in the whole school, not a
    // count of the learners this page happens to list.
    const QString proposed = opened.admissionNo.trimmed().isEmpty() ? db.nextAdmissionNumber() : QString();
    StudentProfileDialog dialog(opened, proposed, this);
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    refreshStudents();
}

} // namespace orvanta
