#include "app/pages/finance/FeeNoticesDialog.h"

#include "app/pages/common/GuardianMessages.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/documents/DocumentRenderer.h"
#include "core/gateways/BatchLedger.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/FeeReminders.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/FormCensus.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace orvanta {

namespace {
// It edits one stored value, the payment instructions, which it writes on
// its way to printing or broadcasting (never through an OK of its own, so
// the census cannot save it as a form): through the settings merge, whose
// refusal names what another desk stored, checked by the fee notices tests.
const FormCensus::Entry censusFeeNotices("fee notices", FormCensus::Kind::Edits,
    "writes the payment instructions on its way to printing or broadcasting, through the settings merge; "
    "the fee notices tests check the refusal naming what another desk stored and the text kept");
} // namespace

namespace {

// Broadcasts under way from any of these dialogs: the dialog may be closed
// and opened again while one runs, and a second would remind every
// guardian twice.
std::atomic_int g_broadcastsRunning{0};

// Held by a broadcast's outcome handler: the count falls once the broadcast
// is over, when its outcome is told or, dropped at the program's end, when
// the handler goes, whichever thread lets it go.
struct BroadcastRunning
{
    BroadcastRunning() { ++g_broadcastsRunning; }
    ~BroadcastRunning() { end(); }
    void end()
    {
        if (!m_ended.exchange(true))
            --g_broadcastsRunning;
    }
    BroadcastRunning(const BroadcastRunning &) = delete;
    BroadcastRunning &operator=(const BroadcastRunning &) = delete;

private:
    std::atomic_bool m_ended{false};
};

// The road of every broadcast of reminders: a broadcast again after one that did not finish
// leaves out the reminders that one's gateway took.
const QString kReminderRoad = BatchLedger::road(QStringLiteral("Fee Reminders"));

// What the bursar reads when a broadcast ends.
QString reminderSummary(const FeeReminderOutcome &outcome, bool sameSchool)
{
    // How many the gateways took, of how many were handed over: nothing
    // keeps a reminder that was not taken, so none is said to be queued.
    QString text
        = QStringLiteral("Processed %1 fee reminder notices.\n• %2 of %3 parent SMS/WhatsApp contacts "
                         "accepted by the gateway.\n• %4 of %5 parent e-mail addresses accepted by the "
                         "gateway.\n")
              .arg(outcome.learners)
              .arg(outcome.smsSent)
              .arg(outcome.smsRecipients)
              .arg(outcome.emailSent)
              .arg(outcome.emailRecipients);
    if (outcome.smsLeftOut + outcome.emailLeftOut > 0)
        text += QStringLiteral("• %1 SMS and %2 e-mail reminder(s) were left out: the gateway took them in "
                               "the earlier broadcast, which did not finish, so they were not sent twice.\n")
                    .arg(outcome.smsLeftOut)
                    .arg(outcome.emailLeftOut);
    // Each status line speaks of a channel that was used, and says as
    // plainly for e-mail as for SMS what did not go out.
    // "Dispatched." only where something went: a channel whose every reminder was left out sent
    // nothing now.
    const auto statusLine = [&text](const QString &channel, const QString &status, int sent, int leftOut) {
        text += QStringLiteral("\nGateway status (%1): %2")
                    .arg(channel,
                        !status.isEmpty()              ? status
                            : sent == 0 && leftOut > 0 ? QStringLiteral(
                                  "nothing sent now: every reminder went in the earlier broadcast.")
                                                       : QStringLiteral("Dispatched."));
    };
    if (outcome.smsRecipients > 0)
        statusLine(QStringLiteral("SMS"), outcome.smsStatus, outcome.smsSent, outcome.smsLeftOut);
    if (outcome.emailRecipients > 0)
        statusLine(QStringLiteral("e-mail"), outcome.emailStatus, outcome.emailSent, outcome.emailLeftOut);
    if (outcome.smsRecipients == 0 && outcome.emailRecipients == 0)
        text += QStringLiteral("\nNo guardian of a learner of this target who owes has a phone number or "
                               "e-mail address; nothing was sent.");
    if (!outcome.noticeStatus.isEmpty())
        text += QStringLiteral("\n%1").arg(outcome.noticeStatus);
    if (outcome.schoolChanged || !sameSchool)
        text += QStringLiteral("\nThe school was closed or replaced while the reminders went out: the rest "
                               "were not sent, and nothing was recorded in the school open now.");
    return text;
}

} // namespace

FeeNoticesDialog::FeeNoticesDialog(QWidget *parent, CommunicationGatewayManager *gateways)
    : CheckedDialog(censusFeeNotices, parent)
    , m_gateways(gateways ? gateways : &CommunicationGatewayManager::instance())
{
    DatabaseManager &db = DatabaseManager::instance();
    LocalizationManager *money = LocalizationManager::instance();
    m_lockThreshold = db.feeLockThreshold();

    setObjectName(QStringLiteral("FeeNoticesDialog"));
    setWindowTitle(QStringLiteral("Multi-Up Printable Fee Reminder Notices & Broadcast"));
    setModal(true);
    AppTheme::fitToScreen(this, 560, 420, 380, 300);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);
    auto *intro = new QLabel(QStringLiteral(
        "Configure and print batch fee notices for pupils to take home to parents. You can decide how many "
        "notice slips fit on each A4 paper (2, 3, or 4 per page), complete with cut guidelines, official "
        "crest, "
        "and bank/Paybill details."));
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color: #475569; font-size: 11px;"));
    layout->addWidget(intro);

    auto *form = new QFormLayout();
    form->setVerticalSpacing(10);
    targetCombo = new QComboBox();
    targetCombo->setObjectName(QStringLiteral("targetCombo"));
    targetCombo->addItems(
        {QStringLiteral("All Students with Outstanding Balance (> %1)").arg(money->formatMoney(0)),
            QStringLiteral("Students Exceeding Fee Lock Policy (Balance > %1)")
                .arg(money->formatMoney(m_lockThreshold)),
            QStringLiteral("All Enrolled Students")});
    slipsCombo = new QComboBox();
    slipsCombo->setObjectName(QStringLiteral("slipsCombo"));
    slipsCombo->addItems({QStringLiteral("3 slips per A4 sheet (Standard trifold slips)"),
        QStringLiteral("2 slips per A4 sheet (Half-page vouchers)"),
        QStringLiteral("4 slips per A4 sheet (Quarter-page slips)")});
    dueDateEdit = new QDateEdit(Clock::today().addDays(14));
    dueDateEdit->setObjectName(QStringLiteral("dueDateEdit"));
    dueDateEdit->setCalendarPopup(true);
    m_channelsRead = db.setting(QStringLiteral("payment_instructions"));
    channelsEdit = new QLineEdit(m_channelsRead);
    channelsEdit->setObjectName(QStringLiteral("channelsEdit"));
    channelsEdit->setPlaceholderText(QStringLiteral("Enter school Paybill, Till, or Bank Account details"));
    remarkEdit = new QLineEdit();
    remarkEdit->setObjectName(QStringLiteral("remarkEdit"));
    remarkEdit->setPlaceholderText(
        QStringLiteral("e.g. Please clear arrears before opening day to avoid student lockouts."));
    // How many guardians a broadcast reaches is said beside the target,
    // before anything goes out, and follows the target chosen.
    broadcastCountLabel = new QLabel();
    broadcastCountLabel->setObjectName(QStringLiteral("broadcastCountLabel"));
    broadcastCountLabel->setTextFormat(Qt::PlainText);
    broadcastCountLabel->setWordWrap(true);
    auto *targetBox = new QVBoxLayout();
    targetBox->setSpacing(4);
    targetBox->addWidget(targetCombo);
    targetBox->addWidget(broadcastCountLabel);
    form->addRow(QStringLiteral("Target Students:"), targetBox);
    form->addRow(QStringLiteral("Slips per A4 Page:"), slipsCombo);
    form->addRow(QStringLiteral("Payment Due Date:"), dueDateEdit);
    form->addRow(QStringLiteral("Payment Channels:"), channelsEdit);
    form->addRow(QStringLiteral("Custom Remark:"), remarkEdit);
    layout->addLayout(form);

    auto *broadcast = new QPushButton(QStringLiteral("📱 Broadcast SMS / Email"));
    broadcast->setObjectName(QStringLiteral("broadcastButton"));
    broadcast->setProperty("class", QStringLiteral("SecondaryButton"));
    auto *print = new QPushButton(QStringLiteral("🖨️ Preview / Print A4 Notices"));
    print->setObjectName(QStringLiteral("printNoticesButton"));
    print->setProperty("class", QStringLiteral("GoldButton"));
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    connect(broadcast, &QPushButton::clicked, this, &FeeNoticesDialog::sendFeeReminders);
    connect(print, &QPushButton::clicked, this, &FeeNoticesDialog::printFeeNoticeSheets);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(AppTheme::createFlowRow({broadcast, print, close}, this, 8, 8));
    layout->addStretch(1);
    connect(targetCombo, &QComboBox::currentIndexChanged, this, &FeeNoticesDialog::updateBroadcastCount);
    updateBroadcastCount();
}

QList<StudentRecord> FeeNoticesDialog::targetLearners() const
{
    const int target = targetCombo->currentIndex();
    QList<StudentRecord> selected;
    for (const StudentRecord &learner : DatabaseManager::instance().students()) {
        if ((target == 0 && learner.feeBalance > 0.01)
            || (target == 1 && learner.feeBalance >= m_lockThreshold) || target == 2)
            selected.append(learner);
    }
    return selected;
}

QString FeeNoticesDialog::broadcastCountText(const QList<StudentRecord> &targeted)
{
    int owing = 0;
    int phones = 0;
    int emails = 0;
    int noContact = 0;
    for (const StudentRecord &learner : targeted) {
        // A reminder is only ever of a balance owed (FeeReminders::prepare).
        if (learner.feeBalance <= 0.01)
            continue;
        ++owing;
        const bool phone = !learner.guardianPhone.trimmed().isEmpty();
        const bool email = !learner.guardianEmail.trimmed().isEmpty();
        phones += phone ? 1 : 0;
        emails += email ? 1 : 0;
        noContact += !phone && !email ? 1 : 0;
    }
    if (owing == 0)
        return QStringLiteral(
            "Broadcast: no learner of this target owes fees; no guardian would be reminded.");
    // Counts grouped as every count of the program is: a whole school's
    // "5000 learner(s)" read as a code beside the window's "4,900".
    QString text = QStringLiteral("Broadcast: reminds the guardians of %1 learner(s) of this target who owe "
                                  "fees (%2 by SMS, %3 by e-mail).")
                       .arg(displayNumber(owing), displayNumber(phones), displayNumber(emails));
    if (noContact > 0)
        text += QStringLiteral(" %1 have no phone or e-mail and are not reached.")
                    .arg(displayNumber(noContact));
    if (owing < targeted.size())
        text += QStringLiteral(" %1 who owe nothing get none.").arg(displayNumber(targeted.size() - owing));
    // After a broadcast of the term that was cut short, the next reaches only
    // the guardians that one did not: the count above is not what goes.
    DatabaseManager &db = DatabaseManager::instance();
    if (BatchLedger::isKept(
            kReminderRoad, GuardianMessages::batchPeriod(db.currentTerm(), db.currentAcademicYear()))) {
        text
            += QStringLiteral(" The term's last broadcast did not finish: guardians it reached are left out, "
                              "and only those it did not reach are reminded.");
    }
    return text;
}

void FeeNoticesDialog::updateBroadcastCount()
{
    broadcastCountLabel->setText(broadcastCountText(targetLearners()));
}

bool FeeNoticesDialog::keepPaymentChannels()
{
    const QString channels = channelsEdit->text().trimmed();
    // Left as read, or emptied: nothing of the user's to keep.
    if (channels.isEmpty() || channels == m_channelsRead.trimmed())
        return true;
    // The instructions are a setting of the school's: one another desk
    // changed while this dialog was open is never written over with the
    // old text this one showed; the refusal names what stands, and a second
    // press keeps the typed text knowingly.
    const QString key = QStringLiteral("payment_instructions");
    DatabaseManager &db = DatabaseManager::instance();
    QHash<QString, QString> merged;
    QString error;
    QString stored;
    bool refused = false;
    bool saved = false;
    {
        // Compared and written in one transaction: no other desk's write
        // comes between. Nothing is asked while it is open.
        TransactionGuard tx(QSqlDatabase::database(db.connectionName(), false));
        if (tx.started(&error)) {
            refused = !db.mergeSettingsEdit(
                {{key, QStringLiteral("payment instructions"), m_channelsRead, channels}},
                [&stored](const QString &, const QString &now) { stored = now; },
                QStringLiteral("the fee notices"), &merged, &error);
            saved = !refused && db.setSettings({{key, merged.value(key)}}, &error) && tx.commit(&error);
        }
    }
    if (refused) {
        // What stands is learned: a second press keeps the typed text knowingly.
        if (!stored.isNull())
            m_channelsRead = stored;
        Prompt::warning(this, QStringLiteral("Payment Instructions Changed"), error);
        return false;
    }
    if (!saved) {
        Prompt::warning(this, QStringLiteral("Payment Instructions Not Saved"), error);
        return false;
    }
    m_channelsRead = merged.value(key);
    return true;
}

void FeeNoticesDialog::sendFeeReminders()
{
    if (g_broadcastsRunning.load() > 0) {
        Prompt::information(this, QStringLiteral("Broadcast Already Running"),
            QStringLiteral(
                "Fee reminders are still going out from an earlier broadcast. Wait for its summary "
                "before broadcasting again, or every guardian would be reminded twice."));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    // The target chosen is the target reminded, as it is the one printed.
    const QList<StudentRecord> learners = targetLearners();
    updateBroadcastCount();
    FeeReminderOptions options;
    options.schoolName = db.setting(QStringLiteral("school_name"), QStringLiteral("School Administration"));
    options.dueDate = dueDateEdit->date();
    options.paymentChannels = channelsEdit->text();
    if (!keepPaymentChannels())
        return;
    // Every text is written here, with the settings as they stand now: the
    // batch's thread never reads them.
    const FeeReminders::FeeReminderBatch reminders = FeeReminders::prepare(learners, options);

    // The reminders go out off the window's thread: the window (and the
    // portal it serves) goes on meanwhile, and what the batch records lands
    // only in this school. The dialog may be closed before it ends.
    auto outcome = std::make_shared<FeeReminderOutcome>();
    const QPointer<FeeNoticesDialog> self(this);
    // One broadcast at a time from this dialog: a second press would remind
    // every guardian twice.
    if (auto *broadcast = findChild<QPushButton *>(QStringLiteral("broadcastButton")))
        broadcast->setEnabled(false);
    CommunicationGatewayManager *gateways = m_gateways;
    auto running = std::make_shared<BroadcastRunning>();
    // A reminder belongs to the term it is of, whatever its due date: a date moved overnight is
    // the same reminder to a guardian who has it.
    const QString period = GuardianMessages::batchPeriod(db.currentTerm(), db.currentAcademicYear());
    GuardianMessages::sendBatch(
        this, gateways,
        {kReminderRoad, QStringLiteral("Sending fee reminders..."), QStringLiteral("feeReminderProgress"),
            period},
        [outcome, reminders](
            CommunicationGatewayManager &copy, const GuardianMessages::BatchProgress &progress) {
            *outcome = FeeReminders::send(copy, reminders, progress);
        },
        [outcome, self, running, period](bool sameSchool, bool ownerGone) {
            running->end();
            const QString text = reminderSummary(*outcome, sameSchool);
            if (self) {
                if (auto *broadcast = self->findChild<QPushButton *>(QStringLiteral("broadcastButton")))
                    broadcast->setEnabled(true);
            }
            // Closed meanwhile: told whole on the main window, with the
            // offer, to the bursar who sent.
            QWidget *on = self;
            if (ownerGone || !self) {
                on = GuardianMessages::windowForClosedOwner(
                    QStringLiteral("Broadcast Notices Processed"), text, sameSchool);
                if (!on)
                    return;
            }
            // A reminder that may have been delivered is never sent again by
            // another broadcast; the bursar may send exactly those again.
            GuardianMessages::tellAndOfferAgain(on, self ? self->m_gateways : nullptr,
                QStringLiteral("Broadcast Notices Processed"), text,
                sameSchool ? outcome->unconfirmed : UnconfirmedSends(),
                {QStringLiteral("Reminders"), QStringLiteral("reminder"), kReminderRoad, period});
        });
}

void FeeNoticesDialog::printFeeNoticeSheets()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QList<StudentRecord> selected = targetLearners();
    if (selected.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Students Match"),
            QStringLiteral("No students found matching the selected balance criteria."));
        return;
    }
    const int perPage = slipsCombo->currentIndex() == 1 ? 2 : slipsCombo->currentIndex() == 2 ? 4 : 3;
    if (!keepPaymentChannels())
        return;
    DocumentRenderer::previewFeeNotices(this, selected, perPage, db.currentTerm(),
        dueDateEdit->date().toString(QStringLiteral("dd MMMM yyyy")), channelsEdit->text().trimmed(),
        remarkEdit->text());
    accept();
}

} // namespace orvanta
