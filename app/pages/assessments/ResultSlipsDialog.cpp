#include "app/pages/assessments/ResultSlipsDialog.h"

#include "app/pages/common/ClassPickers.h"
#include "app/pages/common/GuardianMessages.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/BatchLedger.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/FormCensus.h"
#include "core/ui/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvanta {

namespace {
const FormCensus::Entry censusResultSlips("result slips", FormCensus::Kind::SavesNothing,
    "prints and sends result slips; it writes files and messages, never records");
} // namespace

namespace {

// The road of every batch of slips: sending again after one that did not finish leaves out the
// slips that one's gateway took.
const QString kSlipRoad = BatchLedger::road(QStringLiteral("Result Slips"));

// Shows what became of a batch of slips and offers to send again exactly
// those that may have been delivered; `finished` hears the outcome,
// counting those the sends again took. `ownerGone`: the page was closed
// meanwhile, and the summary goes to the main window (windowForClosedOwner).
void tellSlipOutcome(const ResultSlipDispatch &outcome, const QList<ResultSlipRow> &ticked,
    ResultSlipChannel channel, const QString &term, bool sameSchool, bool ownerGone, QWidget *parent,
    const std::function<void(const ResultSlipDispatch &)> &finished)
{
    QString text = QStringLiteral("Result Slips Sent: %1\nRefused or not sent: %2")
                       .arg(outcome.sent)
                       .arg(outcome.failed);
    if (outcome.leftOut > 0)
        text += QStringLiteral(
            "\nLeft out, taken by the gateway in the earlier batch that did not finish (not "
            "sent twice): %1")
                    .arg(outcome.leftOut);
    if (outcome.mayHaveBeenDelivered > 0)
        text += QStringLiteral("\nMay have been delivered (sent; the provider's answer never came; not sent "
                               "again): %1")
                    .arg(outcome.mayHaveBeenDelivered);
    if (outcome.providerPaused)
        text += QStringLiteral("\nThe provider refused more messages for now (HTTP 429, too many requests): "
                               "%1 slip(s) went; the other %2 were not sent and can be sent again %3.")
                    .arg(outcome.sent)
                    .arg(outcome.notSent.size())
                    .arg(retryAfterText(outcome.retryAfterSeconds));
    else if (outcome.schoolChanged || !sameSchool)
        text
            += QStringLiteral("\nThe school was closed or replaced while the slips went out: %1 slip(s) were "
                              "not sent, and nothing was recorded in the school open now.")
                   .arg(outcome.notSent.size());
    else if (outcome.stopped)
        text += QStringLiteral("\nStopped before %1 slip(s) were sent.")
                    .arg(ticked.size() - outcome.sent - outcome.failed - outcome.mayHaveBeenDelivered
                        - outcome.leftOut);
    if (!outcome.lastNote.isEmpty())
        text += QStringLiteral("\nLast Gateway Note: %1").arg(outcome.lastNote);
    if (ownerGone) {
        // Told whole on the main window, with the offer, to the user who sent.
        parent = GuardianMessages::windowForClosedOwner(
            QStringLiteral("Result Slip Dispatch Summary"), text, sameSchool);
        if (!parent) {
            if (finished)
                finished(outcome);
            return;
        }
    }
    // A slip that may have been delivered is not sent again by itself; the
    // user may send exactly those again, and the slips that then go are
    // logged. Never into another school than the one they were built from.
    const QPointer<QWidget> shownOn(parent);
    GuardianMessages::tellAndOfferAgain(parent, nullptr, QStringLiteral("Result Slip Dispatch Summary"), text,
        sameSchool ? outcome.unconfirmed : UnconfirmedSends(),
        {QStringLiteral("Result Slips"), QStringLiteral("result slip"), kSlipRoad,
            GuardianMessages::batchPeriod(term, DatabaseManager::instance().currentAcademicYear())},
        [outcome, ticked, channel, term, shownOn, hadParent = parent != nullptr, finished](
            const SentAgain &again, bool stillSameSchool) {
            if (stillSameSchool) {
                const QString noticeProblem
                    = resultslips::logSentAgain(ticked, channel, term, again.acceptedGroups);
                if (!noticeProblem.isEmpty()) {
                    if (hadParent && !shownOn)
                        GuardianMessages::tellWithoutOwner(
                            QStringLiteral("Result Slips Sent Again"), noticeProblem, true);
                    else
                        Prompt::warning(shownOn, QStringLiteral("Result Slips Sent Again"), noticeProblem);
                }
            }
            if (!finished)
                return;
            if (again.total == 0) {
                finished(outcome);
                return;
            }
            // Each slip sent again was taken, failed for certain, or is
            // unconfirmed still.
            ResultSlipDispatch total = outcome;
            const int still = again.stillUnconfirmed.count();
            total.sent += again.accepted;
            total.failed += outcome.mayHaveBeenDelivered - again.accepted - still;
            total.mayHaveBeenDelivered = still;
            total.unconfirmed = again.stillUnconfirmed;
            finished(total);
        });
}

} // namespace

ResultSlipsDialog::ResultSlipsDialog(const QString &pageGrade, const QString &pageTerm, QWidget *parent)
    : CensusDialog(censusResultSlips, parent)
{
    setWindowTitle(QStringLiteral("Send 1-Click Parent SMS / WhatsApp Exam Result Slips"));
    AppTheme::fitToScreen(this, 860, 620, 540, 420);
    DatabaseManager &db = DatabaseManager::instance();
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    m_schoolName = db.setting(QStringLiteral("school_name"), QStringLiteral("Orvanta"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);

    gradeCombo = new QComboBox(this);
    gradeCombo->setObjectName(QStringLiteral("gradeCombo"));
    QStringList grades = db.gradeLevels();
    if (grades.isEmpty())
        grades = catalog.activeGradeLevels();
    // A teacher is offered only the grade of the teacher's own class.
    const QStringList offered = resultslips::gradesForUser(grades);
    gradeCombo->addItems(offered);

    streamCombo = new QComboBox(this);
    streamCombo->setObjectName(QStringLiteral("streamCombo"));
    streamCombo->addItem(QStringLiteral("All Streams"));
    streamCombo->addItems(catalog.activeHouses());
    // The grade the page shows; else a class teacher's own class, the only
    // one whose slips the teacher sends; else the first class with learners:
    // with the page on all grades the slips opened on an empty PP1.
    const TeacherScope scope = db.teacherScopeFor(db.currentUser());
    if (pageGrade != QLatin1String("All Grades") && offered.contains(pageGrade)) {
        gradeCombo->setCurrentIndex(int(offered.indexOf(pageGrade)));
    } else if (scope.scoped && !scope.classStream.isEmpty() && offered.contains(scope.classGrade)) {
        gradeCombo->setCurrentIndex(int(offered.indexOf(scope.classGrade)));
        if (streamCombo->findText(scope.classStream, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            streamCombo->addItem(scope.classStream);
        streamCombo->setCurrentText(scope.classStream);
    } else {
        pickFirstClassWithLearners(gradeCombo, streamCombo, offered);
    }

    termCombo = new QComboBox(this);
    termCombo->setObjectName(QStringLiteral("termCombo"));
    termCombo->addItems({QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")});
    const QString term
        = pageTerm != QLatin1String("All Terms") && !pageTerm.isEmpty() ? pageTerm : db.currentTerm();
    termCombo->setCurrentIndex(qMax(0, termCombo->findText(term)));

    channelCombo = new QComboBox(this);
    channelCombo->setObjectName(QStringLiteral("channelCombo"));
    channelCombo->addItems({QStringLiteral("SMS Gateway"), QStringLiteral("WhatsApp Business API")});

    auto *filters = new QHBoxLayout;
    const QList<QPair<QString, QComboBox *>> captioned{{QStringLiteral("Grade:"), gradeCombo},
        {QStringLiteral("Stream:"), streamCombo}, {QStringLiteral("Term:"), termCombo},
        {QStringLiteral("Channel:"), channelCombo}};
    for (const auto &[caption, combo] : captioned) {
        filters->addWidget(new QLabel(caption, this));
        // Room for the widest choice beside the theme's padding and arrow
        // (46 px), which the picker's own size leaves out: it read "Grade"
        // for "Grade 1" and "SMS G" for "SMS Gateway".
        combo->ensurePolished();
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = qMax(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
        combo->setMinimumWidth(widest + 56);
        filters->addWidget(combo, 1);
    }
    layout->addLayout(filters);

    auto *options = new QHBoxLayout;
    includeBalanceCheck = new QCheckBox(QStringLiteral("Include Fee Balance"), this);
    includeBalanceCheck->setObjectName(QStringLiteral("includeBalanceCheck"));
    // Offered only to a role that may read fee figures; the slips leave the
    // balance out for anyone else whatever the box says.
    const bool balanceShown = DatabaseManager::instance().actingUserSeesFeeFigures();
    includeBalanceCheck->setChecked(balanceShown);
    includeBalanceCheck->setVisible(balanceShown);
    skipLockedCheck = new QCheckBox(QStringLiteral("Skip Fee-Locked Learners"), this);
    skipLockedCheck->setObjectName(QStringLiteral("skipLockedCheck"));
    skipLockedCheck->setChecked(true);
    // Only a role that sees results through a fee lock (the rule the slips
    // are built by) can send a locked learner's slip: for anyone else the
    // box would change nothing, so they read why the slips are held.
    const bool mayRelease = RoleAccess::isHeadRole(DatabaseManager::instance().currentUser().role);
    skipLockedCheck->setVisible(mayRelease);
    auto *heldNote = new QLabel(
        QStringLiteral(
            "Results are held for learners with balances; the head or the bursar can release them"),
        this);
    heldNote->setObjectName(QStringLiteral("resultsHeldNote"));
    heldNote->setTextFormat(Qt::PlainText);
    heldNote->setWordWrap(true);
    heldNote->setVisible(!mayRelease);
    options->addWidget(includeBalanceCheck);
    options->addWidget(skipLockedCheck);
    options->addWidget(heldNote, 1);
    options->addStretch(1);
    layout->addLayout(options);

    table = new QTableWidget(0, 6, this);
    table->setObjectName(QStringLiteral("slipTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Send"), QStringLiteral("Adm No"),
        QStringLiteral("Learner"), QStringLiteral("Parent Mobile"), QStringLiteral("Mean & Pos"),
        QStringLiteral("Result Slip Message Preview")});
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < 5; ++c)
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    layout->addWidget(table, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Send Result Slips"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    for (QComboBox *combo : {gradeCombo, streamCombo, termCombo})
        connect(combo, &QComboBox::currentTextChanged, this, &ResultSlipsDialog::buildResultSlips);
    for (QCheckBox *check : {includeBalanceCheck, skipLockedCheck})
        connect(check, &QCheckBox::toggled, this, &ResultSlipsDialog::buildResultSlips);
    buildResultSlips();
}

QString ResultSlipsDialog::term() const
{
    return termCombo->currentText();
}

ResultSlipChannel ResultSlipsDialog::channel() const
{
    return channelCombo->currentIndex() == 1 ? ResultSlipChannel::WhatsApp : ResultSlipChannel::Sms;
}

void ResultSlipsDialog::buildResultSlips()
{
    ResultSlipOptions options;
    options.gradeLevel = gradeCombo->currentText();
    options.stream = streamCombo->currentText();
    options.term = termCombo->currentText();
    options.academicYear = DatabaseManager::instance().currentAcademicYear();
    options.schoolName = m_schoolName;
    // The balance is named in the school's own currency.
    options.currencyCode = LocalizationManager::instance()->currencyCode();
    options.includeFeeBalance = includeBalanceCheck->isChecked();
    options.skipFeeLocked = skipLockedCheck->isChecked();
    // No grade to offer (a teacher without a class): no slips at all.
    m_slips = options.gradeLevel.isEmpty() ? QList<ResultSlipRow>() : resultslips::build(options);
    m_checks.clear();

    table->setRowCount(0);
    table->setRowCount(int(m_slips.size()));
    for (int i = 0; i < m_slips.size(); ++i) {
        const ResultSlipRow &slip = m_slips.at(i);
        auto *holder = new QWidget(table);
        auto *holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->setAlignment(Qt::AlignCenter);
        auto *check = new QCheckBox(holder);
        check->setChecked(slip.selected);
        check->setEnabled(slip.sendable);
        holderLayout->addWidget(check);
        table->setCellWidget(i, 0, holder);
        m_checks.append(check);
        table->setItem(i, 1, new QTableWidgetItem(slip.admissionNo));
        table->setItem(i, 2, new QTableWidgetItem(slip.learnerName));
        table->setItem(i, 3,
            new QTableWidgetItem(
                slip.guardianPhone.isEmpty() ? QStringLiteral("Missing Phone") : slip.guardianPhone));
        table->setItem(i, 4,
            new QTableWidgetItem(QStringLiteral("%1% \u2022 Pos %2")
                                     .arg(QString::number(slip.meanScore, 'f', 1))
                                     .arg(slip.position)));
        table->setItem(i, 5,
            new QTableWidgetItem(slip.skippedForFees
                    ? QStringLiteral("\U0001F512 Skipped (Fee-Locked Learner)")
                    : slip.message));
    }
}

QList<ResultSlipRow> ResultSlipsDialog::tickedSlips() const
{
    QList<ResultSlipRow> ticked;
    for (int i = 0; i < m_slips.size() && i < m_checks.size(); ++i) {
        if (m_checks.at(i)->isChecked() && m_slips.at(i).sendable)
            ticked.append(m_slips.at(i));
    }
    return ticked;
}

void ResultSlipsDialog::sendTicked(
    QWidget *summaryParent, std::function<void(const ResultSlipDispatch &)> finished)
{
    const QList<ResultSlipRow> ticked = tickedSlips();
    const ResultSlipChannel slipChannel = channel();
    const QString slipTerm = term();
    // The slips go out off the window's thread, each waiting for its
    // provider; the window shows how far it is and lets the user stop
    // before the rest go out. What is sent is copied here: this dialog is
    // usually gone long before the batch ends.
    auto outcome = std::make_shared<ResultSlipDispatch>();
    const QPointer<QWidget> shownOn(summaryParent);
    GuardianMessages::sendBatch(
        summaryParent, nullptr,
        {kSlipRoad, QStringLiteral("Sending result slips..."), QStringLiteral("resultSlipProgress"),
            GuardianMessages::batchPeriod(slipTerm, DatabaseManager::instance().currentAcademicYear())},
        [outcome, ticked, slipChannel, slipTerm](
            CommunicationGatewayManager &gateways, const GuardianMessages::BatchProgress &progress) {
            *outcome = resultslips::send(gateways, ticked, slipChannel, slipTerm, progress);
        },
        [outcome, ticked, slipChannel, slipTerm, shownOn, finished = std::move(finished)](
            bool sameSchool, bool ownerGone) {
            tellSlipOutcome(
                *outcome, ticked, slipChannel, slipTerm, sameSchool, ownerGone, shownOn, finished);
        });
}

} // namespace orvanta
