// The discipline tab: the conduct cases with their status filter and the
// parent summons letter, and beneath them the register of national
// certificates handed over.
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/pages/welfare/WelfareWidgets.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/Prompt.h"
#include "core/ui/ShowStored.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPagedPaintDevice>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>

namespace orvanta {

namespace {
// Static objects, built once before main() runs. Each is handed to formDialog() by the one method
// that opens that form. The status entry is of kind Edits because its form changes a stored case,
// while the other two forms add new records.
const FormCensus::Entry censusDisciplineCase("discipline case", FormCensus::Kind::Creates);
const FormCensus::Entry censusDisciplineStatus("discipline status", FormCensus::Kind::Edits);
const FormCensus::Entry censusCertificate("certificate handover", FormCensus::Kind::Creates);
} // namespace

using namespace WelfareWidgets;

namespace {

// The store's own list: a phone's status change is held to it too.
const QStringList &disciplineStatuses()
{
    // The tab's filter and the status dialog both fill their lists from here, so a status offered
    // when updating a case is also one that can be filtered on.
    return DatabaseManager::disciplineStatuses();
}

// A copy of the case in the table's current row: the page may reload while
// the slot's dialog is open.
std::optional<DisciplineCaseRecord> currentDisciplineCase(
    const QTableWidget *table, const QList<DisciplineCaseRecord> &cases)
{
    // The row number is used directly as an index into the list, so table row n has to show
    // cases.at(n). refreshDisciplineCases() keeps this by filling row r from entry r. currentRow()
    // is -1 when no cell is current, and both that and a row past the end give an empty result.
    const int row = table->currentRow();
    if (row < 0 || row >= cases.size())
        return std::nullopt;
    // at() returns a reference into the list, and wrapping it in the optional makes the copy.
    // Returning the reference instead would leave callers with a dangling one once a reload
    // replaces the list.
    return cases.at(row);
}

// Every learner within the signed-in user's reach whatever the status, for
// cases and handovers of former learners too.
QList<StudentRecord> everyLearner()
{
    // Read afresh for each form and not kept on the page, so a learner enrolled since the last
    // refresh can already be picked.
    DatabaseManager &db = DatabaseManager::instance();
    return db.studentsForUser(db.currentUser(), QString(), QString(), QString(), QString());
}

} // namespace

// Builds the widgets once and leaves both tables empty. The records arrive later through
// refreshDiscipline(), which relies on the label, the filter and both tables made here.
void CampusWelfarePage::buildDisciplineTab(QWidget *page)
{
    QWidget *root = tabRoot(page, "disciplineTab");
    // The cast is unchecked, so tabRoot() must go on returning a widget whose layout is a
    // QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(root->layout());

    disciplineSummaryLabel = bannerLabel("disciplineSummaryLabel", root);
    layout->addWidget(disciplineSummaryLabel);

    // Stacked at every width: both registers are wide tables.
    disciplineSplitter = new QSplitter(Qt::Vertical, root);
    disciplineSplitter->setObjectName(QStringLiteral("disciplineSplitter"));
    // Without this a user could drag the splitter handle until one register vanished completely.
    disciplineSplitter->setChildrenCollapsible(false);

    auto *casePane = new QWidget(disciplineSplitter);
    auto *caseLayout = new QVBoxLayout(casePane);
    caseLayout->setContentsMargins(0, 0, 0, 0);
    QPushButton *logButton = AppTheme::lookButton(QStringLiteral("+ Log Discipline / Conduct Case"),
        QStringLiteral("PrimaryButton"), nullptr, casePane);
    QPushButton *statusButton = AppTheme::lookButton(QStringLiteral("Resolve / Update Status"),
        QStringLiteral("updateCaseStatusButton"), "SecondaryButton", casePane);
    QPushButton *summonsButton = AppTheme::lookButton(QStringLiteral("Print Parent Summons / Letter"),
        QStringLiteral("printSummonsButton"), "SecondaryButton", casePane);
    // Every button leads to a slot that opens its own dialog or preview. The three forms call
    // refreshDiscipline() after a successful save, while printing changes no data and so refreshes
    // nothing.
    connect(logButton, &QPushButton::clicked, this, &CampusWelfarePage::onLogDisciplineCase);
    connect(statusButton, &QPushButton::clicked, this, &CampusWelfarePage::onUpdateDisciplineStatus);
    connect(summonsButton, &QPushButton::clicked, this, &CampusWelfarePage::onPrintDisciplineSummons);
    // Only the two buttons that act on a chosen row are listed here; logging a case needs no row,
    // so logButton stays out. The text must be the same name that is passed to registerTable()
    // below, or the button is no longer paired with its table.
    m_welfareRowButtons.append({statusButton, QStringLiteral("disciplineTable")});
    m_welfareRowButtons.append({summonsButton, QStringLiteral("disciplineTable")});
    disciplineStatusFilter = new QComboBox(casePane);
    disciplineStatusFilter->setObjectName(QStringLiteral("disciplineStatusFilter"));
    // refreshDisciplineCases() compares the current text with this exact wording to mean no
    // filter. If the label is changed here alone, "All Cases" would be sent to the store as though
    // it were a status.
    disciplineStatusFilter->addItem(QStringLiteral("All Cases"));
    disciplineStatusFilter->addItems(disciplineStatuses());
    caseLayout->addWidget(AppTheme::createFlowRow(
        {logButton, statusButton, summonsButton, disciplineStatusFilter}, casePane, 8, 8));
    // The header order fixes the column numbers used in refreshDisciplineCases(), counting from 0:
    // Date is 0 and Status is 7. Moving a header means moving its setItem() call and the stretched
    // section as well.
    disciplineTable = registerTable(
        {QStringLiteral("Date"), QStringLiteral("Adm No"), QStringLiteral("Learner"), QStringLiteral("Grade"),
            QStringLiteral("Category & Summary"), QStringLiteral("Severity"), QStringLiteral("Action Taken"),
            QStringLiteral("Status")},
        "disciplineTable", casePane);
    explainWhenEmpty(disciplineTable,
        QStringLiteral("No discipline cases yet. Log one with \u201c+ Log Discipline / Conduct Case\u201d."));
    // Section 4 is "Category & Summary", the column with the free text, so it takes the spare
    // width.
    disciplineTable->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    caseLayout->addWidget(disciplineTable, 1);
    disciplineSplitter->addWidget(casePane);

    auto *handoverPane = new QWidget(disciplineSplitter);
    auto *handoverLayout = new QVBoxLayout(handoverPane);
    handoverLayout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout();
    QLabel *title = paneTitle(
        QStringLiteral(
            "Alumni Registry & Original KNEC Certificate Collection (KCSE / KJSEA / KPSEA / Leaving)"),
        handoverPane);
    title->setWordWrap(true);
    header->addWidget(title, 1);
    QPushButton *handoverButton = AppTheme::lookButton(QStringLiteral("+ Record Certificate Handover"),
        QStringLiteral("recordHandoverButton"), "SecondaryButton", handoverPane);
    connect(handoverButton, &QPushButton::clicked, this, &CampusWelfarePage::onLogCertificateCollection);
    header->addWidget(handoverButton);
    handoverLayout->addLayout(header);
    // As with the case table, these positions are repeated as numbers in refreshDiscipline():
    // Collection Date is 0 and Issued By is 7.
    certificateTable = registerTable(
        {QStringLiteral("Collection Date"), QStringLiteral("Adm No"), QStringLiteral("Candidate Name"),
            QStringLiteral("Grade"), QStringLiteral("Certificate Type"), QStringLiteral("Cert Serial No"),
            QStringLiteral("Collected By & ID No"), QStringLiteral("Issued By")},
        "certificateTable", handoverPane);
    explainWhenEmpty(certificateTable,
        QStringLiteral(
            "No certificate handovers yet. Record one with \u201c+ Record Certificate Handover\u201d."));
    // Section 2 is the candidate's name here, not section 4 as in the case table.
    certificateTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    handoverLayout->addWidget(certificateTable, 1);
    disciplineSplitter->addWidget(handoverPane);
    // Only the ratio between the two factors matters, so 5 and 5 share extra height equally, just
    // as 1 and 1 would.
    disciplineSplitter->setStretchFactor(0, 5);
    disciplineSplitter->setStretchFactor(1, 5);
    layout->addWidget(disciplineSplitter, 1);

    // Connected last on purpose. Adding the first item to an empty combo box changes its current
    // text, so an earlier connection would run refreshDisciplineCases() while disciplineTable had
    // not been created yet.
    connect(disciplineStatusFilter, &QComboBox::currentTextChanged, this,
        &CampusWelfarePage::refreshDisciplineCases);
}

// Reloads the whole tab, certificates first and cases second. The order matters because
// refreshDisciplineCases() also writes the summary banner, which counts the entries of
// certificateCollections; reversed, the banner would show the count from before the reload.
void CampusWelfarePage::refreshDiscipline()
{
    // The list goes through learnerScope().kept() before it is stored, so the table and the banner
    // count both reflect the scoped list and not everything the store returned.
    certificateCollections = learnerScope().kept(DatabaseManager::instance().certificateCollections(0));
    {
        // The enclosing block ends this object's life before refreshDisciplineCases() starts a
        // refill of its own on the other table.
        const TableRefill refill(certificateTable, int(certificateCollections.size()));
        for (int r = 0; r < certificateCollections.size(); ++r) {
            const CertificateCollectionRecord &handover = certificateCollections.at(r);
            certificateTable->setItem(
                r, 0, keyedCell(textCell(shownDate(handover.collectionDate)), handover.id));
            certificateTable->setItem(r, 1, textCell(handover.admissionNo));
            certificateTable->setItem(r, 2, textCell(handover.fullName));
            certificateTable->setItem(r, 3, textCell(handover.gradeLevel));
            certificateTable->setItem(r, 4, textCell(handover.certType));
            certificateTable->setItem(r, 5, textCell(handover.certSerialNo));
            // Both values go into a single arg() call, which replaces the markers in one pass.
            // With chained calls, a collector's name containing "%2" would itself be filled with
            // the ID number.
            certificateTable->setItem(r, 6,
                textCell(QStringLiteral("%1 (ID: %2)").arg(handover.collectedBy, handover.collectorIdNo)));
            certificateTable->setItem(r, 7, textCell(handover.issuedBy));
        }
    }
    refreshDisciplineCases();
}

// Runs as the second half of refreshDiscipline() and also alone whenever the filter changes. In
// the second case the certificates are not read again, so the banner repeats the count from the
// last full refresh.
void CampusWelfarePage::refreshDisciplineCases()
{
    // A stored status that is not on the store's list has no filter entry of its own, so such a
    // case can be found only under "All Cases".
    const QString chosen = disciplineStatusFilter->currentText();
    // The status is the statement's: the newest cases of that status, read
    // alone, not every case read and the others dropped here.
    disciplineCases = learnerScope().kept(DatabaseManager::instance().disciplineCases(
        0, chosen == QLatin1String("All Cases") ? QString() : chosen));

    // The three colours are picked once per refresh, ahead of the loop, and shared by all the
    // rows.
    const QColor severeColour = statusColour("#dc2626", "#f87171");
    const QColor resolvedColour = statusColour("#059669", "#34d399");
    const QColor pendingColour = statusColour("#d97706", "#fbbf24");
    // Counts within the filtered list, not over all cases. Rows with the statuses Open, Resolved
    // and Expelled give "3 (2 Active/Pending)", and filtering on Resolved gives 0 active.
    int active = 0;
    {
        const TableRefill refill(disciplineTable, int(disciplineCases.size()));
        for (int r = 0; r < disciplineCases.size(); ++r) {
            const DisciplineCaseRecord &entry = disciplineCases.at(r);
            // An exact, case-sensitive match that decides both the count and the status colour.
            // Any other text, including a status off the list, counts as active and is shown in
            // the pending colour.
            const bool resolved = entry.status == QLatin1String("Resolved");
            if (!resolved)
                ++active;
            disciplineTable->setItem(r, 0, keyedCell(textCell(shownDate(entry.incidentDate)), entry.id));
            disciplineTable->setItem(r, 1, textCell(entry.admissionNo));
            disciplineTable->setItem(r, 2, textCell(entry.fullName));
            disciplineTable->setItem(r, 3, textCell(entry.gradeLevel));
            disciplineTable->setItem(
                r, 4, textCell(QStringLiteral("%1 — %2").arg(entry.category, entry.description)));
            QTableWidgetItem *severity = textCell(entry.severity);
            // These words must match the entries of severityCombo in onLogDisciplineCase(). Minor
            // and Moderate keep the table's normal text colour.
            if (entry.severity == QLatin1String("Critical") || entry.severity == QLatin1String("Major"))
                severity->setForeground(severeColour);
            disciplineTable->setItem(r, 5, severity);
            disciplineTable->setItem(r, 6, textCell(entry.actionTaken));
            QTableWidgetItem *status = textCell(entry.status);
            status->setForeground(resolved ? resolvedColour : pendingColour);
            disciplineTable->setItem(r, 7, status);
        }
    }
    // Chained arg() calls do no harm here because the values are plain numbers and cannot bring in
    // a new marker.
    disciplineSummaryLabel->setText(
        QStringLiteral("Discipline Cases Displayed: %1 (%2 Active/Pending)   •   Collected KNEC / Leaving "
                       "Certificates Logged: %3")
            .arg(disciplineCases.size())
            .arg(active)
            .arg(certificateCollections.size()));
}

// Collects a new case in a modal form, checks it inside the save callback and refreshes the tab
// only when the store has accepted the record.
void CampusWelfarePage::onLogDisciplineCase()
{
    const QList<StudentRecord> learners = everyLearner();
    // Checked before the dialog is built, since a form with no learner to pick could never be
    // saved.
    if (learners.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Learners"), QStringLiteral("Enroll learners first."));
        return;
    }

    // The unique_ptr deletes the dialog on every way out of the method. The fields created below
    // with plain new have the dialog as their parent, so they are deleted with it and need no
    // cleanup of their own.
    const std::unique_ptr<QDialog> dialog(
        formDialog(censusDisciplineCase, QStringLiteral("Log Student Discipline / Conduct Case"),
            "disciplineCaseDialog", 540, 440, 400, 340, this));
    QFormLayout *form = dialogForm(dialog.get());
    auto *learnerCombo = new LearnerPickerBox(dialog.get());
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    learnerCombo->setLearners(learners, [](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2) — %3").arg(learner.fullName, learner.admissionNo, learner.gradeLevel);
    });
    auto *categoryCombo = new QComboBox(dialog.get());
    categoryCombo->setObjectName(QStringLiteral("categoryCombo"));
    categoryCombo->addItems({QStringLiteral("Conduct & Behavior"), QStringLiteral("Absenteeism / Truancy"),
        QStringLiteral("Academic Dishonesty"), QStringLiteral("Property Damage"),
        QStringLiteral("Peer Conflict")});
    auto *severityCombo = new QComboBox(dialog.get());
    severityCombo->setObjectName(QStringLiteral("severityCombo"));
    severityCombo->addItems({QStringLiteral("Minor"), QStringLiteral("Moderate"), QStringLiteral("Major"),
        QStringLiteral("Critical")});
    auto *actionCombo = new QComboBox(dialog.get());
    actionCombo->setObjectName(QStringLiteral("actionCombo"));
    // The listed actions are suggestions only. currentText() returns whatever was typed, and the
    // save trims it.
    actionCombo->setEditable(true);
    actionCombo->addItems({QStringLiteral("Guidance & Counseling Session"),
        QStringLiteral("Written Warning & Parent Notification"),
        QStringLiteral("Parent Summons (Disciplinary Committee)"),
        QStringLiteral("Two-Week Suspension (BOM Review)"), QStringLiteral("Restitution / Property Repair")});
    auto *detailsEdit = new QPlainTextEdit(dialog.get());
    detailsEdit->setObjectName(QStringLiteral("incidentDetailsEdit"));
    detailsEdit->setPlaceholderText(QStringLiteral("Incident summary and witness notes..."));
    detailsEdit->setMaximumHeight(80);
    auto *summonsCheck = new QCheckBox(QStringLiteral("Parent Summons Issued"), dialog.get());
    summonsCheck->setObjectName(QStringLiteral("summonsCheck"));
    form->addRow(QStringLiteral("Learner:"), learnerCombo);
    form->addRow(QStringLiteral("Category:"), categoryCombo);
    form->addRow(QStringLiteral("Severity:"), severityCombo);
    form->addRow(QStringLiteral("Disciplinary Action:"), actionCombo);
    form->addRow(QStringLiteral("Incident Details *:"), detailsEdit);
    form->addRow(summonsCheck);
    form->addRow(saveCancelButtons(dialog.get()));
    // A refused form opens again with what the user typed.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        // An id of zero or below means that no learner was settled on. The callback adds no
        // message of its own for that and simply returns false, which keeps the form going.
        const int learnerId = chosenLearnerOrSay(learnerCombo, this);
        if (learnerId <= 0)
            return false;
        // Trimmed before the test, so a text of only spaces or line breaks counts as missing.
        const QString details = detailsEdit->toPlainText().trimmed();
        if (details.isEmpty()) {
            Prompt::warning(
                this, QStringLiteral("Validation"), QStringLiteral("Incident summary is required."));
            return false;
        }
        DatabaseManager &db = DatabaseManager::instance();
        DisciplineCaseRecord entry;
        entry.studentId = learnerId;
        entry.category = categoryCombo->currentText();
        entry.severity = severityCombo->currentText();
        entry.actionTaken = actionCombo->currentText().trimmed();
        entry.description = details;
        entry.parentSummoned = summonsCheck->isChecked();
        // A new case starts out unresolved, so it adds one to the active count in the banner as
        // long as the filter lets it show.
        entry.status = QStringLiteral("Open");
        // Taken from the signed-in account and not asked for on the form, so the user cannot enter
        // another name here.
        entry.recordedBy = db.currentUser().fullName;
        QString error;
        // The store has the final say: when it refuses, its own error text is shown and the typed
        // entries stay in the form for another try.
        if (!db.recordDisciplineCase(entry, &error)) {
            Prompt::warning(this, QStringLiteral("Save Failed"), error);
            return false;
        }
        return true;
    });
    // Reached without a save when the user gives up on the form. Nothing was written, so no reload
    // is needed.
    if (!saved)
        return;
    // The reload keeps the chosen filter. A case logged while the filter stands on "Resolved" is
    // stored as Open and so does not appear until the filter is changed.
    refreshDiscipline();
}

// Lets the user change the status and the action text of the selected case. The case is fixed
// before the dialog opens, so a reload or a new selection behind the dialog cannot redirect the
// save to another record.
void CampusWelfarePage::onUpdateDisciplineStatus()
{
    const std::optional<DisciplineCaseRecord> chosen
        = currentDisciplineCase(disciplineTable, disciplineCases);
    if (!chosen) {
        Prompt::information(
            this, QStringLiteral("Select Case"), QStringLiteral("Select a discipline case row first."));
        return;
    }
    // The callbacks below capture this local by reference. That holds because they run inside
    // execUntilSaved(), before the method returns.
    const DisciplineCaseRecord entry = *chosen;

    const std::unique_ptr<QDialog> dialog(formDialog(censusDisciplineStatus,
        QStringLiteral("Update Discipline Case Status"), "disciplineStatusDialog", 440, 260, 340, 220, this));
    QFormLayout *form = dialogForm(dialog.get());
    auto *learnerLabel
        = new QLabel(QStringLiteral("%1 (%2)").arg(entry.fullName, entry.admissionNo), dialog.get());
    learnerLabel->setObjectName(QStringLiteral("caseLearnerLabel"));
    // QLabel guesses the format by default and would render a stored name that looks like markup.
    // Plain text shows it as it was entered.
    learnerLabel->setTextFormat(Qt::PlainText);
    auto *statusCombo = new QComboBox(dialog.get());
    statusCombo->setObjectName(QStringLiteral("statusCombo"));
    // The list has to be filled before ShowStored::choice() runs, because adding entries to the
    // empty box selects the first one.
    statusCombo->addItems(disciplineStatuses());
    // A status the portal stored off the desk's list ("Expelled") shows as
    // stored, never as the list's first entry.
    ShowStored::choice(statusCombo, entry.status);
    QLineEdit *actionEdit = formEdit("actionEdit", entry.actionTaken, QString(), dialog.get());
    form->addRow(QStringLiteral("Learner:"), learnerLabel);
    form->addRow(QStringLiteral("New Status:"), statusCombo);
    form->addRow(QStringLiteral("Updated Action / Resolution:"), actionEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // A refused form opens again with what the user typed. The save writes
    // only what the user changed over what stands now (a phone's update),
    // compared against what this form read.
    FormRead<DisciplineCaseRecord> asRead(entry, [&] {
        // Starts as a copy of the case, so fields that are not on the form equal what was read.
        // The two editable values are read back through the widgets with the same trimming as the
        // save: a stored action "Warning " and an untouched box both give "Warning", so the stray
        // space does not look like an edit. This must happen before the dialog runs and the user
        // can type.
        DisciplineCaseRecord shown = entry;
        shown.status = statusCombo->currentText();
        shown.actionTaken = actionEdit->text().trimmed();
        return shown;
    }());
    const bool saved = execUntilSaved(dialog.get(), [&] {
        QString error;
        // Passes the snapshot along with the new values, since the store needs both to tell what
        // the user really changed.
        if (!DatabaseManager::instance().saveDisciplineStatusEdit(
                entry.id, asRead, statusCombo->currentText(), actionEdit->text().trimmed(), &error)) {
            Prompt::warning(this, QStringLiteral("Update Failed"), error);
            return false;
        }
        return true;
    });
    if (!saved)
        return;
    refreshDiscipline();
}

// Gathers all the letter needs, then hands the drawing to paintSummonsLetter() through the
// preview's callback. It reads from the store but writes nothing, so printing does not mark the
// case as summoned.
void CampusWelfarePage::onPrintDisciplineSummons()
{
    const std::optional<DisciplineCaseRecord> chosen
        = currentDisciplineCase(disciplineTable, disciplineCases);
    if (!chosen) {
        Prompt::information(this, QStringLiteral("Select Case"),
            QStringLiteral("Select a discipline case to preview a parent summons letter."));
        return;
    }
    const DisciplineCaseRecord entry = *chosen;
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = db.setting(QStringLiteral("school_name"), QStringLiteral("Orvanta Academy"));
    // With no phone number to show, the letter still prints its "Tel:" label with nothing after
    // it.
    const QString phone = db.setting(QStringLiteral("school_phone"), QString());

    // Owned by this method and passed on as a pointer, so it has to stay in scope until
    // printPreview() is finished with it.
    QPrinter printer(QPrinter::HighResolution);
    // The case is copied into the painter, so the letter stays whole however
    // the page reloads while the preview is open.
    Prompt::printPreview(this,
        QStringLiteral("Official Parent Summons & Conduct Notice — %1").arg(entry.fullName), &printer,
        QSize(900, 700),
        [school, phone, entry](QPrinter *target) { paintSummonsLetter(school, phone, entry, target); });
}

// Fills an HTML template and prints it on the given paged device, using only its arguments and
// today's date. The preview callback calls it without capturing the page, so it has to remain a
// static member and cannot start reading widgets or page fields.
void CampusWelfarePage::paintSummonsLetter(const QString &schoolName, const QString &schoolPhone,
    const DisciplineCaseRecord &disciplineCase, QPagedPaintDevice *device)
{
    // With no device there is nothing to draw on, so it leaves before building the text.
    if (!device)
        return;
    // The eleven values below are matched to the markers by position: %1 is the school, %3 today's
    // date, %7 the incident date, %10 the description and %11 the action. Adding or moving a
    // marker means changing the argument order with it. The incident date prints as stored,
    // without the shownDate() formatting used in the table.
    const DisciplineCaseRecord &c = disciplineCase;
    // Every stored text is escaped, so a learner's data prints as typed and
    // never adds markup; one pass, so no value is read as a placeholder.
    const QString html = QStringLiteral(
        "<div style='font-family: sans-serif; padding: 28px;'><h2 style='margin:0; color:#0f172a;'>%1</h2>"
        "<p style='color:#64748b; margin-top:2px;'>Office of the Deputy Principal &amp; Disciplinary "
        "Committee • Tel: %2</p><hr><h3 style='color:#b91c1c;'>OFFICIAL PARENT / GUARDIAN CONDUCT "
        "SUMMONS</h3><p><b>Date:</b> %3<br><b>Learner Name:</b> %4<br><b>Admission No:</b> %5<br><b>Class "
        "/ Grade:</b> %6</p><p><b>Incident Date:</b> %7<br><b>Category &amp; Severity:</b> %8 (%9)</p>"
        "<p><b>Incident Details:</b> %10</p><p><b>Recommended Action:</b> %11</p><p "
        "style='margin-top:24px;'>You are kindly requested to accompany the learner to the School "
        "Administration Office for a formal review meeting.</p><p style='margin-top:42px;'><b>Deputy "
        "Principal / Patron:</b> __________________________ &nbsp;&nbsp;&nbsp; <b>Date &amp; Official "
        "Stamp:</b> _______________</p></div>")
                             .arg(schoolName.toHtmlEscaped(), schoolPhone.toHtmlEscaped(), Clock::todayIso(),
                                 c.fullName.toHtmlEscaped(), c.admissionNo.toHtmlEscaped(),
                                 c.gradeLevel.toHtmlEscaped(), c.incidentDate.toHtmlEscaped(),
                                 c.category.toHtmlEscaped(), c.severity.toHtmlEscaped(),
                                 c.description.toHtmlEscaped(), c.actionTaken.toHtmlEscaped());
    DocumentRenderer::printRichText(html, device, DocumentRenderer::RichTextPages::OnePage);
}

// Follows the same path as onLogDisciplineCase(): pick a learner, check inside the save callback,
// store, then reload the tab.
void CampusWelfarePage::onLogCertificateCollection()
{
    const QList<StudentRecord> learners = everyLearner();
    if (learners.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Learners"), QStringLiteral("Enroll learners first."));
        return;
    }

    const std::unique_ptr<QDialog> dialog(
        formDialog(censusCertificate, QStringLiteral("Log Original KNEC / Leaving Certificate Handover"),
            "certificateDialog", 520, 380, 400, 300, this));
    QFormLayout *form = dialogForm(dialog.get());
    auto *learnerCombo = new LearnerPickerBox(dialog.get());
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    // Unlike the label in the case form, this one ends with the learner's status in brackets,
    // because the list includes former learners and the status helps tell them from current ones.
    learnerCombo->setLearners(learners, [](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2) — %3 [%4]")
            .arg(learner.fullName, learner.admissionNo, learner.gradeLevel, learner.status);
    });
    auto *typeCombo = new QComboBox(dialog.get());
    typeCombo->setObjectName(QStringLiteral("certTypeCombo"));
    typeCombo->addItems({QStringLiteral("KCSE Original Certificate"),
        QStringLiteral("KJSEA Assessment Certificate"), QStringLiteral("KPSEA Certificate"),
        QStringLiteral("KCPE Original Certificate"), QStringLiteral("School Leaving Certificate")});
    QLineEdit *serialEdit = formEdit(
        "certSerialEdit", QString(), QStringLiteral("KNEC Certificate Serial Number"), dialog.get());
    QLineEdit *collectorEdit = formEdit("collectedByEdit", QString(),
        QStringLiteral("Full Name of Candidate / Parent Collecting"), dialog.get());
    QLineEdit *idEdit = formEdit(
        "collectorIdEdit", QString(), QStringLiteral("National ID / Passport Number"), dialog.get());
    form->addRow(QStringLiteral("Candidate / Alumnus:"), learnerCombo);
    form->addRow(QStringLiteral("Certificate Type *:"), typeCombo);
    form->addRow(QStringLiteral("Cert Serial Number *:"), serialEdit);
    form->addRow(QStringLiteral("Collected By *:"), collectorEdit);
    form->addRow(QStringLiteral("Collector National ID *:"), idEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // A refused form opens again with what the user typed.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        const int learnerId = chosenLearnerOrSay(learnerCombo, this);
        if (learnerId <= 0)
            return false;
        // Both fields are trimmed for the test and again when stored, so spaces alone do not pass
        // and do not reach the record around a real value.
        if (serialEdit->text().trimmed().isEmpty() || collectorEdit->text().trimmed().isEmpty()) {
            Prompt::warning(this, QStringLiteral("Validation"),
                QStringLiteral("Certificate serial number and collector name are required."));
            return false;
        }
        DatabaseManager &db = DatabaseManager::instance();
        CertificateCollectionRecord handover;
        handover.studentId = learnerId;
        handover.certType = typeCombo->currentText();
        handover.certSerialNo = serialEdit->text().trimmed();
        handover.collectedBy = collectorEdit->text().trimmed();
        handover.collectorIdNo = idEdit->text().trimmed();
        // The form has no date field: a handover is dated on the day it is saved, so an earlier
        // collection entered late carries the day of entry.
        handover.collectionDate = Clock::todayIso();
        handover.issuedBy = db.currentUser().fullName;
        QString error;
        if (!db.recordCertificateCollection(handover, &error)) {
            Prompt::warning(this, QStringLiteral("Save Failed"), error);
            return false;
        }
        return true;
    });
    if (!saved)
        return;
    // Refills the certificate table and, through refreshDisciplineCases(), brings the certificate
    // count in the banner up to date.
    refreshDiscipline();
}

} // namespace orvanta
