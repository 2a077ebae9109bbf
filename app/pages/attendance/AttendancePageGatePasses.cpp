// The gate pass tab of the attendance page: the table of passes with its
// filters, issuing a pass (with the guardian's SMS and the administrator's
// alert), checking a learner back in and deleting a pass.
#include "app/pages/attendance/AttendancePage.h"
#include "app/pages/common/GuardianMessages.h"
#include "app/pages/common/SchoolTimeBox.h"
#include "app/pages/common/TableColumns.h"
#include "core/records/PageNames.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/EmptyTableHint.h"
#include "core/ui/FormCensus.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/Prompt.h"
#include "core/ui/SearchField.h"
#include "core/ui/TableFill.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusGatePass("gate pass", FormCensus::Kind::Creates);
} // namespace

namespace {

enum GateColumn {
    SerialColumn,
    LearnerColumn,
    GateAdmissionColumn,
    GradeStreamColumn,
    PassTypeColumn,
    ReasonColumn,
    AuthorizedColumn,
    DepartureColumn,
    ExpectedColumn,
    ActualColumn,
    GateStatusColumn,
    GateColumnCount
};

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");

// A stored "yyyy-MM-dd HH:mm" moment as people read it ("14 Mar 2026,
// 17:45"); any other text as it is.
QString gatePassMomentText(const QString &stored)
{
    const QDateTime moment = Clock::readSchoolTime(stored, kTimeFormat);
    return moment.isValid() ? displayDateTime(moment) : stored;
}

const QStringList &passTypes()
{
    static const QStringList types{QStringLiteral("Medical / Hospital"), QStringLiteral("Official Function"),
        QStringLiteral("Family Emergency / Bereavement"), QStringLiteral("Fee Follow-up"),
        QStringLiteral("Mid-Term Break"), QStringLiteral("Day Exeat")};
    return types;
}

QTableWidgetItem *gateCell(const QString &text, Qt::Alignment alignment = Qt::AlignCenter)
{
    // Plain text items: no stored value is read as markup.
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    return item;
}

} // namespace

QString AttendancePage::gatePassSerial(int passId)
{
    return DatabaseManager::gatePassSerial(passId);
}

QString AttendancePage::guardianAlertText(const GatePassRecord &pass)
{
    return QStringLiteral("%1 has been released from school on a gate pass: %2. Expected back: %3.")
        .arg(pass.studentName, pass.reason, pass.expectedReturnTime);
}

void AttendancePage::buildGatePassTab(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(10);

    gateSearch = new QLineEdit(tab);
    gateSearch->setObjectName(QStringLiteral("gateSearch"));
    gateSearch->setMinimumWidth(200);
    gateSearch->setClearButtonEnabled(true);
    gateSearch->setPlaceholderText(
        QStringLiteral("\U0001F50D Search by learner name, admission no, reason or destination..."));
    gateSearch->setToolTip(gateSearch->placeholderText());
    gateStatusFilter = new QComboBox(tab);
    gateStatusFilter->setObjectName(QStringLiteral("gateStatusFilter"));
    gateStatusFilter->addItems(
        {QStringLiteral("All Statuses"), QStringLiteral("ACTIVE"), QStringLiteral("RETURNED")});
    // A search waits for the typist (or Enter); Ctrl+F finds it.
    debounceSearch(gateSearch, [this] { onGateFilterChanged(); });
    bindFindShortcut(tab, gateSearch);

    QPushButton *issueButton = AppTheme::lookButton(
        QStringLiteral("+ Issue Gate Pass / Exeat"), QStringLiteral("issueGatePassButton"), nullptr, tab);
    issueButton->setStyleSheet(QStringLiteral("QPushButton { background:#2563eb; color:white; "
                                              "font-weight:700; padding:6px 14px; border-radius:6px; }"));
    QPushButton *returnButton = AppTheme::lookButton(
        QStringLiteral("\u2705 Check-In Return"), QStringLiteral("checkInReturnButton"), nullptr, tab);
    // A pass must be chosen first: the disabled button says so by its look.
    returnButton->setStyleSheet(QStringLiteral(
        "QPushButton { background:#059669; color:white; font-weight:700; padding:6px 14px; "
        "border-radius:6px; }"
        "QPushButton:disabled { background: palette(window); color: palette(mid); border: 1px solid "
        "palette(midlight); }"));
    QPushButton *printButton = AppTheme::lookButton(QStringLiteral("\U0001F5A8\uFE0F Print Exeat Slip"),
        QStringLiteral("printExeatSlipButton"), "SecondaryButton", tab);
    QPushButton *deleteButton = AppTheme::lookButton(
        QStringLiteral("Delete"), QStringLiteral("deleteGatePassButton"), "DangerButton", tab);
    deleteButton->setStyleSheet(QStringLiteral(
        "QPushButton { background:#dc2626; color:white; font-weight:600; padding:6px 12px; "
        "border-radius:6px; }"
        "QPushButton:disabled { background: palette(window); color: palette(mid); border: 1px solid "
        "palette(midlight); }"));
    connect(issueButton, &QPushButton::clicked, this, &AttendancePage::onIssueGatePass);
    connect(returnButton, &QPushButton::clicked, this, &AttendancePage::onMarkGatePassReturned);
    connect(printButton, &QPushButton::clicked, this, &AttendancePage::onPrintGatePassSlip);
    connect(deleteButton, &QPushButton::clicked, this, &AttendancePage::onDeleteGatePass);
    // One tool row: the actions, then the search and the status filter.
    auto *tools = new QHBoxLayout();
    tools->setSpacing(8);
    tools->addWidget(issueButton);
    tools->addWidget(returnButton);
    tools->addWidget(printButton);
    tools->addWidget(deleteButton);
    tools->addWidget(gateSearch, 1);
    tools->addWidget(gateStatusFilter, 0);
    layout->addLayout(tools);

    gateTable = new QTableWidget(0, GateColumnCount, tab);
    gateTable->setObjectName(QStringLiteral("gateTable"));
    gateTable->setHorizontalHeaderLabels({QStringLiteral("Pass ID"), QStringLiteral("Learner Name"),
        QStringLiteral("Adm No"), QStringLiteral("Grade & Stream"), QStringLiteral("Pass Type"),
        QStringLiteral("Reason / Destination"), QStringLiteral("Authorized By"), QStringLiteral("Departure"),
        QStringLiteral("Expected Return"), QStringLiteral("Actual Return"), QStringLiteral("Status")});
    gateTable->setAlternatingRowColors(true);
    gateTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    gateTable->setSelectionMode(QAbstractItemView::SingleSelection);
    gateTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gateTable->setWordWrap(false);
    gateTable->verticalHeader()->hide();
    gateTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    gateTable->verticalHeader()->setDefaultSectionSize(30);
    QHeaderView *header = gateTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(LearnerColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(ReasonColumn, QHeaderView::Interactive);
    header->setStretchLastSection(false);
    // The learner's name and the reason are the long free texts: on a small
    // screen they give way first, each keeping a readable width, so that
    // the status and the times after them stay in view.
    keepColumnsInView(gateTable, {LearnerColumn, ReasonColumn});
    // Sizing to contents looks at the rows in view and a sample of the
    // others, not at every pass of years of term breaks.
    header->setResizeContentsPrecision(200);
    layout->addWidget(gateTable, 1);

    attachEmptyTableHint(gateTable,
        QStringLiteral("No gate passes yet. Issue one with \u201c+ Issue Gate Pass / Exeat\u201d."),
        QStringLiteral("gateTableEmptyHint"));
    // Check-In, Print and Delete work on the chosen pass only.
    connect(gateTable, &QTableWidget::itemSelectionChanged, this, &AttendancePage::updateGatePassActions);
    connect(gateStatusFilter, &QComboBox::currentTextChanged, this, &AttendancePage::onGateFilterChanged);
    gateScrollReader.watch(gateTable, [this] {
        if (gatePassesHaveMore)
            readMoreGatePasses();
    });
}

void AttendancePage::refreshGatePasses()
{
    // A page of the newest passes the status and search keep; as many are
    // read again as were shown, so that a refresh after a check-in far down
    // the list leaves the user where they were.
    const int shownBefore = int(gatePassRows.size());
    // The chosen pass stays chosen by its own number, and a pass the filter
    // no longer shows leaves nothing chosen: its row number now holds
    // another learner, whom a second Check-In would have checked in.
    KeptChoice kept(gateTable);
    gatePassRows.clear();
    // Emptying the table moves its scroll bar, which must not ask for more
    // rows of the old list meanwhile.
    readingGatePasses = true;
    gateTable->setRowCount(0);
    readingGatePasses = false;
    gatePassesHaveMore = true;
    do {
        readMoreGatePasses();
    } while (gatePassesHaveMore && gatePassRows.size() < shownBefore);
    kept.restore();
    updateGatePassActions();
}

void AttendancePage::readMoreGatePasses()
{
    // Filling the table moves its scroll bar, which asks for more rows again.
    if (readingGatePasses || !gatePassesHaveMore)
        return;
    readingGatePasses = true;
    const int before = gatePassRows.isEmpty() ? 0 : gatePassRows.constLast().id;
    // One pass more than a page tells whether older ones remain.
    QList<GatePassRecord> rows = DatabaseManager::instance().gatePasses(
        gateStatusFilter->currentText(), gateSearch->text(), gatePassPageSize + 1, before);
    gatePassesHaveMore = rows.size() > gatePassPageSize;
    if (gatePassesHaveMore)
        rows.removeLast();
    const int first = int(gatePassRows.size());
    gatePassRows.append(rows);
    TableFill gateTableFill(gateTable);
    gateTable->setRowCount(int(gatePassRows.size()));
    for (int row = first; row < gatePassRows.size(); ++row)
        fillGatePassRow(row, gatePassRows.at(row));
    gateTableFill.finish();
    readingGatePasses = false;
}

int AttendancePage::chosenGatePassRow() const
{
    const int row = gateTable->currentRow();
    if (row < 0 || row >= gatePassRows.size()
        || !gateTable->selectionModel()->isRowSelected(row, QModelIndex()))
        return -1;
    return row;
}

void AttendancePage::updateGatePassActions()
{
    const int row = chosenGatePassRow();
    const bool chosen = row >= 0;
    for (const char *name : {"printExeatSlipButton", "deleteGatePassButton"}) {
        if (auto *button = findChild<QPushButton *>(QLatin1String(name)))
            button->setEnabled(chosen);
    }
    // A learner already back cannot check in again.
    if (auto *checkIn = findChild<QPushButton *>(QStringLiteral("checkInReturnButton")))
        checkIn->setEnabled(chosen && gatePassRows.at(row).status != QLatin1String("RETURNED"));
}

void AttendancePage::fillGatePassRow(int row, const GatePassRecord &pass)
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    QTableWidgetItem *serial = gateCell(gatePassSerial(pass.id));
    serial->setData(KeptChoice::KeyRole, pass.id);
    gateTable->setItem(row, SerialColumn, serial);
    gateTable->setItem(row, LearnerColumn, gateCell(pass.studentName, left));
    gateTable->setItem(row, GateAdmissionColumn, gateCell(pass.admissionNo));
    gateTable->setItem(
        row, GradeStreamColumn, gateCell(QStringLiteral("%1 (%2)").arg(pass.gradeLevel, pass.stream)));
    gateTable->setItem(row, PassTypeColumn, gateCell(pass.passType));
    QTableWidgetItem *reason = gateCell(pass.reason, left);
    // The column is often too narrow for the whole reason; the tool tip
    // shows it whole, as written (every tip is, see PlainToolTips).
    reason->setToolTip(pass.reason);
    gateTable->setItem(row, ReasonColumn, reason);
    gateTable->setItem(row, AuthorizedColumn, gateCell(pass.authorizedBy));
    gateTable->setItem(row, DepartureColumn, gateCell(gatePassMomentText(pass.departureTime)));
    gateTable->setItem(row, ExpectedColumn, gateCell(gatePassMomentText(pass.expectedReturnTime)));
    gateTable->setItem(row, ActualColumn,
        gateCell(pass.actualReturnTime.isEmpty() ? QStringLiteral("---")
                                                 : gatePassMomentText(pass.actualReturnTime)));

    QTableWidgetItem *status = gateCell(pass.status);
    QFont font = gateTable->font();
    font.setBold(true);
    font.setPointSize(9);
    status->setFont(font);
    const bool d = AppTheme::isDarkMode();
    if (pass.status == QLatin1String("ACTIVE")) {
        status->setBackground(QColor(d ? "#2a2210" : "#fffbeb"));
        status->setForeground(QColor(d ? "#fcd34d" : "#b45309"));
    } else if (pass.status == QLatin1String("RETURNED")) {
        status->setBackground(QColor(d ? "#0f2a1a" : "#ecfdf5"));
        status->setForeground(QColor(d ? "#86efac" : "#047857"));
    } else {
        status->setBackground(QColor(d ? "#2a1215" : "#fef2f2"));
        status->setForeground(QColor(d ? "#fca5a5" : "#b91c1c"));
    }
    gateTable->setItem(row, GateStatusColumn, status);
}

void AttendancePage::onGateFilterChanged()
{
    refreshGatePasses();
}

void AttendancePage::fillGuardianPhone(QComboBox *learnerCombo, QLineEdit *phoneEdit)
{
    const int id = static_cast<LearnerPickerBox *>(learnerCombo)->chosenLearnerId();
    phoneEdit->setText(id > 0 ? DatabaseManager::instance().studentById(id).guardianPhone : QString());
}

void AttendancePage::onIssueGatePass()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QList<StudentRecord> learners = db.students(QString(), QString(), QString());
    if (learners.isEmpty()) {
        Prompt::warning(this, QStringLiteral("No Students"), QStringLiteral("No students enrolled yet."));
        return;
    }

    CheckedDialog dialog(censusGatePass, this);
    dialog.setObjectName(QStringLiteral("gatePassDialog"));
    dialog.setWindowTitle(QStringLiteral("Issue Official Gate Pass / Exeat Permit"));
    AppTheme::fitToScreen(&dialog, 520, 480, 380, 340);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *form = new QFormLayout();
    form->setSpacing(10);

    // Type-ahead over the school's learners; nobody is chosen until picked,
    // so no pass goes out in the name of whoever stood first.
    auto *learnerCombo = new LearnerPickerBox(&dialog);
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    learnerCombo->setLearners(learners, [](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2) \u2014 %3 %4")
            .arg(learner.fullName, learner.admissionNo, learner.gradeLevel, learner.stream);
    });
    auto *passTypeCombo = new QComboBox(&dialog);
    passTypeCombo->setObjectName(QStringLiteral("passTypeCombo"));
    passTypeCombo->addItems(passTypes());
    auto *reasonEdit = new QLineEdit(&dialog);
    reasonEdit->setObjectName(QStringLiteral("reasonEdit"));
    reasonEdit->setPlaceholderText(QStringLiteral("e.g. Dental appointment at Sub-County Hospital"));
    auto *authorizedEdit
        = new QLineEdit(db.setting(QStringLiteral("principal_name"), db.currentUser().fullName), &dialog);
    authorizedEdit->setObjectName(QStringLiteral("authorizedByEdit"));
    auto *accompaniedEdit = new QLineEdit(&dialog);
    accompaniedEdit->setObjectName(QStringLiteral("accompaniedByEdit"));
    accompaniedEdit->setPlaceholderText(QStringLiteral("Parent, Guardian, or Accompanying Staff"));
    const QDateTime now = Clock::now();
    auto *departureEdit = SchoolTimeBox::create(now, &dialog);
    departureEdit->setObjectName(QStringLiteral("departureEdit"));
    departureEdit->setDisplayFormat(QStringLiteral("dd MMM yyyy HH:mm"));
    departureEdit->setCalendarPopup(true);
    auto *expectedEdit = SchoolTimeBox::create(now.addSecs(25200), &dialog);
    expectedEdit->setObjectName(QStringLiteral("expectedReturnEdit"));
    expectedEdit->setDisplayFormat(QStringLiteral("dd MMM yyyy HH:mm"));
    expectedEdit->setCalendarPopup(true);
    auto *phoneEdit = new QLineEdit(&dialog);
    phoneEdit->setObjectName(QStringLiteral("guardianPhoneEdit"));
    // The phone follows the learner named, picked or typed whole; a phone the
    // user typed stays until another learner is named.
    int phoneOf = 0;
    const auto learnerNamed = [this, learnerCombo, phoneEdit, &phoneOf] {
        const int chosen = learnerCombo->chosenLearnerId();
        if (chosen == phoneOf)
            return;
        phoneOf = chosen;
        fillGuardianPhone(learnerCombo, phoneEdit);
    };
    connect(learnerCombo, &QComboBox::currentIndexChanged, &dialog, learnerNamed);
    connect(learnerCombo, &QComboBox::editTextChanged, &dialog, learnerNamed);
    auto *smsCheck = new QCheckBox(QStringLiteral("Dispatch Instant SMS Alert to Guardian Phone"), &dialog);
    smsCheck->setObjectName(QStringLiteral("smsAlertCheck"));
    // Offered ticked only when a message can go out: without a provider the
    // alert would only be queued, and the pass would claim one was sent.
    const bool smsReady = CommunicationGatewayManager::instance().smsConfigured();
    smsCheck->setChecked(smsReady);
    smsCheck->setEnabled(smsReady);
    if (!smsReady)
        smsCheck->setToolTip(QStringLiteral("No SMS provider is set up yet (%1).")
                                 .arg(PageNames::pointer(PageTarget::MessagingGateways)));

    form->addRow(QStringLiteral("Learner:"), learnerCombo);
    form->addRow(QStringLiteral("Pass Type:"), passTypeCombo);
    form->addRow(QStringLiteral("Reason / Destination:"), reasonEdit);
    form->addRow(QStringLiteral("Authorized By:"), authorizedEdit);
    form->addRow(QStringLiteral("Accompanied By:"), accompaniedEdit);
    form->addRow(QStringLiteral("Departure Time:"), departureEdit);
    form->addRow(QStringLiteral("Expected Return:"), expectedEdit);
    form->addRow(QStringLiteral("Guardian Phone:"), phoneEdit);
    form->addRow(QString(), smsCheck);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->setObjectName(QStringLiteral("gatePassButtons"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // A pass the checks or the store refuse keeps the form open with what was
    // entered, so the user mends one field instead of typing it all again.
    GatePassRecord pass;
    bool alertGuardian = false;
    dialog.check = [&] {
        const QString typed = learnerCombo->currentText().trimmed();
        const int learnerId = learnerCombo->storedLearnerOrSay(&dialog, QStringLiteral("Validation"),
            typed.isEmpty()
                ? QStringLiteral("Choose the learner who leaves on the pass.")
                : QStringLiteral("No learner is called \u201c%1\u201d. Pick one from the list.").arg(typed));
        if (learnerId <= 0) {
            learnerCombo->setFocus();
            return false;
        }
        if (reasonEdit->text().trimmed().isEmpty()) {
            Prompt::warning(&dialog, QStringLiteral("Validation"),
                QStringLiteral("Please enter a valid reason for the gate pass."));
            reasonEdit->setFocus();
            return false;
        }
        const StudentRecord learner = db.studentById(learnerId);
        pass = GatePassRecord();
        pass.studentId = learner.id;
        pass.admissionNo = learner.admissionNo;
        pass.studentName = learner.fullName;
        pass.gradeLevel = learner.gradeLevel;
        pass.stream = learner.stream;
        pass.passType = passTypeCombo->currentText();
        pass.reason = reasonEdit->text().trimmed();
        pass.authorizedBy = authorizedEdit->text().trimmed();
        pass.accompaniedBy = accompaniedEdit->text().trimmed();
        pass.guardianPhone = phoneEdit->text().trimmed();
        const QDateTime departure = SchoolTimeBox::moment(departureEdit);
        const QDateTime expected = SchoolTimeBox::moment(expectedEdit);
        for (const auto &[time, box] :
            {std::pair{departure, departureEdit}, std::pair{expected, expectedEdit}}) {
            if (time.isValid())
                continue;
            Prompt::warning(&dialog, QStringLiteral("Validation"),
                QStringLiteral("%1 is an hour the school's clock skips (its clocks go forward then). "
                               "Enter a time the clock shows.")
                    .arg(box->dateTime().toString(QStringLiteral("dd MMM yyyy HH:mm"))));
            box->setFocus();
            return false;
        }
        pass.departureTime = departure.toString(kTimeFormat);
        pass.expectedReturnTime = expected.toString(kTimeFormat);
        pass.status = QStringLiteral("ACTIVE");
        alertGuardian = smsCheck->isChecked();
        // The flag says what happened, not what was asked: it is set only
        // once a provider has accepted the message.
        pass.smsSent = 0;
        QString error;
        if (!db.saveGatePass(pass, &error)) {
            Prompt::critical(&dialog, QStringLiteral("Save Error"), error);
            return false;
        }
        return true;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;

    // Sent only for a stored pass, so no guardian hears of a pass that
    // does not exist.
    // The pass is issued and offered for printing first; the messages
    // follow without holding the gate, their outcome told in the status
    // line and the guardian's written on the pass when it comes.
    // Marked may-have-been-delivered before the send and changed only by
    // its outcome, so a pass whose outcome is never written (the page
    // rebuilt, the program ended, the school replaced) never reads as
    // having had no SMS.
    if (alertGuardian && !pass.guardianPhone.trimmed().isEmpty())
        (void)DatabaseManager::instance().markGatePassSms(pass.id, false);
    refreshGatePasses();
    if (alertGuardian) {
        const int passId = pass.id;
        const QString phone = pass.guardianPhone;
        const QString text = guardianAlertText(pass);
        GuardianMessages::sendAfterwards(
            this, QStringLiteral("Guardian SMS for gate pass %1").arg(gatePassSerial(pass.id)),
            [phone, text](CommunicationGatewayManager &gateways, SendOutcome &outcome) {
                outcome.sendSms(gateways, phone, text);
            },
            [passId](const SendOutcome &outcome) {
                if (outcome.accepted)
                    (void)DatabaseManager::instance().markGatePassSms(passId, true);
                else if (!outcome.mayHaveBeenDelivered)
                    (void)DatabaseManager::instance().markGatePassSmsNotSent(passId);
            });
    }
    const QString exeat = QStringLiteral(
        "Learner %1 (%2, %3) departed campus. Reason: %4. Expected Return: %5. Authorized By: %6")
                              .arg(pass.studentName, pass.admissionNo, pass.gradeLevel, pass.reason,
                                  pass.expectedReturnTime, pass.authorizedBy);
    GuardianMessages::sendAfterwards(this, QStringLiteral("Gate exeat alert to the head"),
        [exeat](CommunicationGatewayManager &gateways, SendOutcome &outcome) {
            outcome.sendAdminAlert(gateways, QStringLiteral("Campus Gate Exeat"), exeat);
        });
    const QMessageBox::StandardButton answer = Prompt::question(this, QStringLiteral("Gate Pass Issued"),
        QStringLiteral(
            "Gate Pass %1 issued successfully for %2.\n\nWould you like to print the official gate "
            "pass slip now?")
            .arg(gatePassSerial(pass.id), pass.studentName),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        previewGatePassSlip(pass);
}

void AttendancePage::onMarkGatePassReturned()
{
    const int row = chosenGatePassRow();
    if (row < 0) {
        Prompt::information(this, QStringLiteral("Selection Required"),
            QStringLiteral("Please select an active gate pass from the table."));
        return;
    }
    const GatePassRecord pass = gatePassRows.at(row);
    if (pass.status == QLatin1String("RETURNED")) {
        Prompt::information(this, QStringLiteral("Already Returned"),
            QStringLiteral("This learner has already been marked as returned to the compound."));
        return;
    }
    const QString at = Clock::now().toString(kTimeFormat);
    QString error;
    if (!DatabaseManager::instance().markGatePassReturned(pass.id, at, &error)) {
        // Checked in meanwhile (the gate's phone): the row shows it now.
        refreshGatePasses();
        Prompt::warning(this, QStringLiteral("Check-In Refused"), error);
        return;
    }
    refreshGatePasses();
    Prompt::information(this, QStringLiteral("Check-In Complete"),
        QStringLiteral("Learner %1 (%2) successfully checked in safely at %3.")
            .arg(pass.studentName, pass.admissionNo, at));
}

void AttendancePage::onDeleteGatePass()
{
    const int row = chosenGatePassRow();
    if (row < 0) {
        Prompt::information(this, QStringLiteral("Selection Required"),
            QStringLiteral("Please select a gate pass to delete."));
        return;
    }
    const GatePassRecord pass = gatePassRows.at(row);
    // A learner still out of school keeps the pass unless the head removes it.
    const QString role = DatabaseManager::instance().currentUser().role;
    if (pass.status == QLatin1String("ACTIVE") && !RoleAccess::canDeleteActiveGatePass(role)) {
        Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
        return;
    }
    const QMessageBox::StandardButton answer = Prompt::question(this, QStringLiteral("Confirm Delete"),
        QStringLiteral("Are you sure you want to delete gate pass record %1 for %2?")
            .arg(gatePassSerial(pass.id), pass.studentName));
    if (answer != QMessageBox::Yes)
        return;
    QString error;
    const bool deleted = DatabaseManager::instance().deleteGatePass(pass.id, &error);
    refreshGatePasses();
    if (!deleted)
        Prompt::critical(this, QStringLiteral("Delete Failed"), error);
}

void AttendancePage::onPrintGatePassSlip()
{
    // Only the pass the user chose: printing another learner's slip
    // because none was chosen would send the wrong paper to the gate.
    const int row = chosenGatePassRow();
    if (row < 0) {
        Prompt::information(this, QStringLiteral("Selection Required"),
            QStringLiteral("Please select a gate pass to print."));
        return;
    }
    previewGatePassSlip(gatePassRows.at(row));
}

} // namespace orvanta
