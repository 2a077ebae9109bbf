// The sickbay tab: the clinic's visit log, its search and the guardian SMS.
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/pages/common/TableColumns.h"

#include "app/pages/common/GuardianMessages.h"
#include "app/pages/welfare/WelfareWidgets.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/Prompt.h"
#include "core/ui/SearchField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace orvanta {

namespace {
const FormCensus::Entry censusSickbay("sickbay visit", FormCensus::Kind::Creates);
} // namespace

using namespace WelfareWidgets;

namespace {

// What stands in the notes' columns for a role that may not read them.
const QString kWithheldNotes = QStringLiteral("Confidential");

// The search runs once typing pauses.
constexpr int kSickbaySearchDelayMs = 250;

bool sickbayVisitMatches(const SickbayVisitRecord &visit, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    for (const QString *text :
        {&visit.fullName, &visit.admissionNo, &visit.symptoms, &visit.diagnosis, &visit.treatmentGiven}) {
        if (text->toLower().contains(filter))
            return true;
    }
    return false;
}

QString guardianSickbayText(
    const QString &school, const StudentRecord &learner, const SickbayVisitRecord &visit)
{
    if (visit.referredHospital) {
        return QStringLiteral("%1 SICKBAY URGENT: %2 (%3) checked at school clinic (%4) and referred for "
                              "hospital review. Please contact school.")
            .arg(school, learner.fullName, learner.admissionNo, visit.symptoms);
    }
    return QStringLiteral("%1 Sickbay Notice: %2 (%3) visited school dispensary for %4. Treatment: %5.")
        .arg(school, learner.fullName, learner.admissionNo, visit.symptoms, visit.treatmentGiven);
}

} // namespace

void CampusWelfarePage::buildSickbayTab(QWidget *page)
{
    QWidget *root = tabRoot(page, "sickbayTab");
    auto *layout = static_cast<QVBoxLayout *>(root->layout());

    sickbaySummaryLabel = bannerLabel("sickbaySummaryLabel", root);
    layout->addWidget(sickbaySummaryLabel);

    QPushButton *logButton = AppTheme::lookButton(
        QStringLiteral("+ Log Sickbay Clinic Visit"), QStringLiteral("PrimaryButton"), nullptr, root);
    connect(logButton, &QPushButton::clicked, this, &CampusWelfarePage::onLogSickbayVisit);
    sickbaySearchEdit = new QLineEdit(root);
    sickbaySearchEdit->setObjectName(QStringLiteral("sickbaySearchEdit"));
    sickbaySearchEdit->setPlaceholderText(
        QStringLiteral("Search clinic log by learner, symptom, or treatment..."));
    sickbaySearchEdit->setMinimumWidth(260);
    sickbaySearchEdit->setClearButtonEnabled(true);
    layout->addWidget(AppTheme::createFlowRow({logButton, sickbaySearchEdit}, root, 8, 8));

    sickbayTable = registerTable(
        {QStringLiteral("Date / Time"), QStringLiteral("Adm No"), QStringLiteral("Learner"),
            QStringLiteral("Grade"), QStringLiteral("Symptoms"), QStringLiteral("Diagnosis & Treatment"),
            QStringLiteral("Outcome / Referral"), QStringLiteral("Parent Alert & Nurse")},
        "sickbayTable", root);
    explainWhenEmpty(sickbayTable,
        QStringLiteral("No sickbay visits yet. Log the first with \u201c+ Log Sickbay Clinic Visit\u201d."));
    // Columns fit their contents at each refresh, not at each keystroke of
    // the search: measuring every cell again would slow typing and make the
    // columns jump.
    for (int c = 0; c < sickbayTable->columnCount(); ++c)
        sickbayTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Interactive);
    sickbayTable->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    // On a laptop's screen the symptoms and the alert (its longest words
    // "SMS not confirmed — may have been delivered") pushed the alert column
    // off the right edge; they give up width and keep their whole text as
    // the tip.
    keepColumnsInView(sickbayTable, {4, 7});
    layout->addWidget(sickbayTable, 1);

    // The search filters the visits in hand; Enter applies it at once.
    sickbaySearchDelay = new QTimer(this);
    sickbaySearchDelay->setSingleShot(true);
    sickbaySearchDelay->setInterval(kSickbaySearchDelayMs);
    connect(sickbaySearchEdit, &QLineEdit::textChanged, sickbaySearchDelay, qOverload<>(&QTimer::start));
    connect(sickbaySearchDelay, &QTimer::timeout, this, &CampusWelfarePage::showSickbayVisits);
    connect(sickbaySearchEdit, &QLineEdit::returnPressed, this, [this] {
        sickbaySearchDelay->stop();
        showSickbayVisits();
    });
    bindFindShortcut(root, sickbaySearchEdit);
}

void CampusWelfarePage::refreshSickbay()
{
    DatabaseManager &db = DatabaseManager::instance();
    sickbayRead = learnerScope().kept(db.sickbayVisits(0));
    sickbayNotesWithheld = !RoleAccess::canReadSickbayNotes(db.currentUser().role);
    if (sickbayNotesWithheld) {
        // A visit's clinical notes are confidential: other roles see who
        // went to the sickbay, when, and what came of it, and the search
        // finds no visit by its notes.
        for (SickbayVisitRecord &visit : sickbayRead) {
            visit.symptoms.clear();
            visit.diagnosis.clear();
            visit.treatmentGiven.clear();
        }
    }
    // Every visit read gets its row once here; the search only hides the
    // rows it does not keep, so a keystroke builds no cell.
    const QColor referralColour = statusColour("#dc2626", "#f87171");
    {
        const TableRefill refill(sickbayTable, int(sickbayRead.size()));
        for (int r = 0; r < sickbayRead.size(); ++r) {
            const SickbayVisitRecord &visit = sickbayRead.at(r);
            sickbayTable->setItem(r, 0, keyedCell(textCell(shownDate(visit.visitDate)), visit.id));
            sickbayTable->setItem(r, 1, textCell(visit.admissionNo));
            sickbayTable->setItem(r, 2, textCell(visit.fullName));
            sickbayTable->setItem(r, 3, textCell(visit.gradeLevel));
            if (sickbayNotesWithheld) {
                sickbayTable->setItem(r, 4, textCell(kWithheldNotes));
                sickbayTable->setItem(r, 5, textCell(kWithheldNotes));
            } else {
                sickbayTable->setItem(r, 4, textCell(visit.symptoms));
                sickbayTable->setItem(
                    r, 5, textCell(QStringLiteral("%1 — %2").arg(visit.diagnosis, visit.treatmentGiven)));
            }
            QTableWidgetItem *outcome = nullptr;
            if (visit.referredHospital) {
                outcome = textCell(QStringLiteral("🏥 Referred to Hospital"));
                outcome->setForeground(referralColour);
            } else {
                outcome = textCell(visit.status);
            }
            sickbayTable->setItem(r, 6, outcome);
            QTableWidgetItem *alert
                = textCell(QStringLiteral("%1 (%2)").arg(visit.parentNotified ? QStringLiteral("✓ Parent SMS")
                        : visit.parentNoticeUnconfirmed
                        ? QStringLiteral("SMS not confirmed \u2014 may have been delivered")
                        : QStringLiteral("No SMS"),
                    visit.recordedBy));
            // The column is narrower than its longest words on a laptop's
            // screen: the whole of it, and what it means, in the tip.
            alert->setToolTip(visit.parentNoticeUnconfirmed
                    ? QStringLiteral("SMS not confirmed \u2014 may have been delivered: the message went out "
                                     "and the gateway never answered, so the guardian may have it. Not sent "
                                     "again by itself.\nNurse: %1")
                          .arg(visit.recordedBy)
                    : alert->text());
            sickbayTable->setItem(r, 7, alert);
        }
    }
    sickbayTable->resizeColumnsToContents();
    fitColumnsInView(sickbayTable);
    showSickbayVisits();
}

void CampusWelfarePage::showSickbayVisits()
{
    const QString filter = sickbaySearchEdit->text().trimmed().toLower();
    const QString today = Clock::todayIso();
    sickbayVisits.clear();
    int todays = 0;
    int referrals = 0;
    for (int r = 0; r < sickbayRead.size(); ++r) {
        const SickbayVisitRecord &visit = sickbayRead.at(r);
        const bool kept = sickbayVisitMatches(visit, filter);
        sickbayTable->setRowHidden(r, !kept);
        if (!kept)
            continue;
        sickbayVisits.append(visit);
        if (visit.visitDate.startsWith(today))
            ++todays;
        if (visit.referredHospital)
            ++referrals;
    }

    // An empty table says whether nothing is logged or nothing matches.
    explainWhenEmpty(sickbayTable,
        sickbayRead.isEmpty()
            ? QStringLiteral(
                "No sickbay visits yet. Log the first with \u201c+ Log Sickbay Clinic Visit\u201d.")
            : QStringLiteral("No visit matches \u201c%1\u201d.").arg(sickbaySearchEdit->text().trimmed()));
    if (auto *hint = sickbayTable->viewport()->findChild<QLabel *>(QStringLiteral("emptyTableHint")))
        hint->setVisible(sickbayVisits.isEmpty());
    sickbaySummaryLabel->setText(QStringLiteral(
        "Total Dispensary Visits: %1   •   Today's Visits: %2   •   External Hospital Referrals: %3")
                                     .arg(sickbayVisits.size())
                                     .arg(todays)
                                     .arg(referrals));
}

void CampusWelfarePage::onLogSickbayVisit()
{
    const QList<StudentRecord> learners = activeLearners();
    if (learners.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Learners"), QStringLiteral("Enroll learners first."));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();

    const std::unique_ptr<QDialog> dialog(formDialog(censusSickbay,
        QStringLiteral("Log Sickbay / Dispensary Visit"), "sickbayVisitDialog", 540, 440, 400, 340, this));
    QFormLayout *form = dialogForm(dialog.get());
    auto *learnerCombo = new LearnerPickerBox(dialog.get());
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    learnerCombo->setLearners(learners, [](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2) — %3 [%4]")
            .arg(learner.fullName, learner.admissionNo, learner.gradeLevel, learner.guardianPhone);
    });
    QLineEdit *symptomsEdit = formEdit(
        "symptomsEdit", QString(), QStringLiteral("e.g. Fever 38.4C, headache, stomach ache"), dialog.get());
    QLineEdit *diagnosisEdit = formEdit("diagnosisEdit", QString(),
        QStringLiteral("e.g. Suspected malaria / viral flu / minor sprain"), dialog.get());
    QLineEdit *treatmentEdit = formEdit("treatmentEdit", QString(),
        QStringLiteral("e.g. Paracetamol 500mg TDS, ORS, bed rest"), dialog.get());
    auto *referCheck
        = new QCheckBox(QStringLiteral("Refer Learner to External Hospital / Clinic"), dialog.get());
    referCheck->setObjectName(QStringLiteral("referCheck"));
    auto *smsCheck
        = new QCheckBox(QStringLiteral("Send Immediate SMS Alert to Parent / Guardian"), dialog.get());
    smsCheck->setObjectName(QStringLiteral("smsCheck"));
    smsCheck->setChecked(true);
    QLineEdit *attendedEdit = formEdit("attendedByEdit", db.currentUser().fullName, QString(), dialog.get());
    form->addRow(QStringLiteral("Learner:"), learnerCombo);
    form->addRow(QStringLiteral("Presenting Symptoms *:"), symptomsEdit);
    form->addRow(QStringLiteral("Clinical Assessment / Diagnosis:"), diagnosisEdit);
    // "&&": a form label's single "&" marks a mnemonic letter.
    form->addRow(QStringLiteral("Treatment && Medication:"), treatmentEdit);
    form->addRow(referCheck);
    form->addRow(smsCheck);
    form->addRow(QStringLiteral("Attended By (Nurse / Matron):"), attendedEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // A refused form opens again with what the user typed.
    StudentRecord learner;
    SickbayVisitRecord visit;
    int visitId = 0;
    const bool saved = execUntilSaved(dialog.get(), [&] {
        const int learnerId = chosenLearnerOrSay(learnerCombo, this);
        if (learnerId <= 0)
            return false;
        if (symptomsEdit->text().trimmed().isEmpty()) {
            Prompt::warning(
                this, QStringLiteral("Validation"), QStringLiteral("Presenting symptoms are required."));
            return false;
        }
        learner = db.studentById(learnerId);
        visit = SickbayVisitRecord();
        visit.studentId = learnerId;
        visit.symptoms = symptomsEdit->text().trimmed();
        visit.diagnosis = diagnosisEdit->text().trimmed();
        visit.treatmentGiven = treatmentEdit->text().trimmed();
        visit.referredHospital = referCheck->isChecked();
        visit.status = visit.referredHospital ? QStringLiteral("Referred") : QStringLiteral("Treated");
        visit.recordedBy = attendedEdit->text().trimmed();
        visit.parentNotified = false;
        // The visit is stored first: no guardian hears of a visit the clinic
        // log does not hold.
        QString error;
        if (!db.recordSickbayVisit(visit, &error, &visitId)) {
            Prompt::warning(this, QStringLiteral("Save Failed"), error);
            return false;
        }
        return true;
    });
    if (!saved)
        return;
    const bool alertGuardian = smsCheck->isChecked();

    // The saved visit is shown first; the SMS follows without holding the
    // nurse, and what became of it is written on the visit and told in the
    // status line when it comes (a row never reads "No SMS" for a message
    // that may have been delivered).
    const QString phone = learner.guardianPhone.trimmed();
    const bool sending = alertGuardian && !phone.isEmpty();
    // Marked may-have-been-delivered before the send, and changed only by
    // its outcome: an outcome never written (the page rebuilt by a sign-in,
    // the program ended, the school replaced) leaves a row that tells the
    // truth, never "No SMS".
    if (sending)
        (void)db.markSickbayVisitNoticeUnconfirmed(visitId);
    refreshSickbay();
    if (sending) {
        const QString school = db.setting(QStringLiteral("school_name"), QStringLiteral("Orvanta"));
        const QString text = guardianSickbayText(school, learner, visit);
        const QPointer<CampusWelfarePage> page(this);
        GuardianMessages::sendAfterwards(
            this, QStringLiteral("Parent SMS for %1's sickbay visit").arg(learner.fullName),
            [phone, text](CommunicationGatewayManager &gateways, SendOutcome &outcome) {
                outcome.sendSms(gateways, phone, text);
            },
            [page, visitId](const SendOutcome &outcome) {
                DatabaseManager &store = DatabaseManager::instance();
                if (outcome.accepted)
                    (void)store.markSickbayVisitNotified(visitId);
                else if (!outcome.mayHaveBeenDelivered)
                    (void)store.markSickbayVisitNoticeNotSent(visitId);
                if (page)
                    page->refreshSickbay();
            });
    }
}

} // namespace orvanta
