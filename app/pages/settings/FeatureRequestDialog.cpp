// The feature request dialog: the school's copy first, then the post to the
// publisher, then the audit entry.
#include "app/pages/settings/FeatureRequestDialog.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/gateways/GatewaySend.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace orvanta {

namespace {
// Collects a feature request in a modal form, stores it in the school's database, posts it as JSON
// to a server and writes back what became of the post. onSubmitRequest drives the path: it records
// the row, checks the address and hands the post to GatewaySend, whose second callback ends in
// finishRequest. The shared state is m_posting, the title under way: while it is not empty, reject
// and the event filter hold the dialog open. The row has to be stored first, since its id and
// creation time are what the outcome is later saved under.
const FormCensus::Entry censusFeatureRequest("feature request", FormCensus::Kind::SavesNothing,
    "sends a request to the makers; it keeps only its own outbox file");
} // namespace

namespace {

const char kFeatureRequestPath[] = "/api/orvanta/request-feature";

const QStringList &featureCategories()
{
    // The chosen text itself goes into the stored record and the JSON, so rewording an entry
    // changes the value kept and sent as well as the label on screen.
    static const QStringList categories = {QStringLiteral("Curriculum & Academic Assessments"),
        QStringLiteral("Finance, Fee Collection & Invoicing"),
        QStringLiteral("Communication Gateways (SMS, Email, WhatsApp)"),
        QStringLiteral("Biometrics, Hardware & Peripherals"),
        QStringLiteral("Reports, Transcripts & ID Cards"), QStringLiteral("Timetable & Teacher Duties"),
        QStringLiteral("Statutory Compliance / Government Integration"),
        QStringLiteral("General Feature Suggestion")};
    return categories;
}

const QStringList &featurePriorities()
{
    // The first entry is the one preselected, because requestCombo picks index 0; reordering the
    // list changes the default priority.
    static const QStringList priorities = {QStringLiteral("Normal / Helpful Enhancement"),
        QStringLiteral("Important for Upcoming Term"), QStringLiteral("Critical / Urgent Operational Need")};
    return priorities;
}

// The #name selectors match object names set in buildForm and its helpers; renaming a widget there
// drops its styling without any error. The colours are chosen when this runs, which is once, in
// the constructor.
QString featureRequestStyleSheet()
{
    const auto t = [](const char *light, const char *dark) { return AppTheme::themed(light, dark); };
    // QString::arg with several values fills the lowest-numbered markers left. The first call
    // takes nine values for %1 to %9, the second takes five for %10 to %14, so the label colour
    // %10 gets #334155 in the light pair. A new colour needs a new highest number and a value at
    // the end of the second call.
    return QStringLiteral(
        "QDialog { background-color: %1; }"
        "QFrame#requestHeaderCard { background-color: %2; border: 1.5px solid %3; border-radius: 12px; }"
        "QFrame#requestFormCard { background-color: %2; border: 1.5px solid %4; border-radius: 12px; }"
        "QScrollArea#requestScroll, QWidget#requestScrollContent { background: transparent; }"
        "QLineEdit, QComboBox, QTextEdit { background-color: %5; border: 1.5px solid %4; border-radius: 8px; "
        "font-size: 13px; font-weight: 600; color: %6; padding: 6px 10px; }"
        "QLineEdit:focus, QComboBox:focus, QTextEdit:focus { border: 2px solid %7; }"
        "QLineEdit[readOnly=\"true\"] { color: %8; background-color: %9; }"
        "QComboBox QAbstractItemView { background-color: %5; color: %6; selection-background-color: %7; "
        "selection-color: #ffffff; }"
        "QLabel#requestFormLabel { font-size: 13px; font-weight: 700; color: %10; background: transparent; }"
        "QLabel#requestTitle { font-size: 16px; font-weight: 800; color: %6; background: transparent; }"
        "QLabel#requestSubtitle { font-size: 12px; color: %11; background: transparent; }"
        "QPushButton#cancelButton { background-color: %5; border: 1.5px solid %4; border-radius: 8px; "
        "font-weight: bold; font-size: 13px; color: %12; padding: 8px 16px; }"
        "QPushButton#cancelButton:hover { background-color: %13; color: %14; }"
        "QPushButton#submitButton { background-color: #2563eb; color: #ffffff; font-size: 13px; font-weight: "
        "800; "
        "border: none; border-radius: 8px; padding: 8px 16px; }"
        "QPushButton#submitButton:hover { background-color: #1d4ed8; }"
        "QPushButton#submitButton:disabled { background-color: #94a3b8; }")
        .arg(t("#f1f5f9", "#0b0f19"), t("#ffffff", "#111827"), t("#e2e8f0", "#1f2937"),
            t("#cbd5e1", "#334155"), t("#ffffff", "#1e293b"), t("#0f172a", "#f8fafc"),
            t("#2563eb", "#38bdf8"), t("#475569", "#94a3b8"), t("#f8fafc", "#0f172a"))
        .arg(t("#334155", "#cbd5e1"), t("#64748b", "#94a3b8"), t("#475569", "#e2e8f0"),
            t("#f1f5f9", "#334155"), t("#1e293b", "#ffffff"));
}

QLineEdit *requestLineEdit(const char *objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    return edit;
}

// With a list that is not empty an entry is selected from the start, which is why onSubmitRequest
// reads the category and the priority without checking for an empty choice.
QComboBox *requestCombo(const char *objectName, const QStringList &items, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->addItems(items);
    combo->setCurrentIndex(0);
    return combo;
}

// How the school's copy records what became of its post.
QString statusOf(PostOutcome outcome)
{
    // Accepted and MaybeSent are tested by name and whatever else comes falls to NOT_SENT, so a
    // new outcome would be recorded as not sent until it gets its own branch.
    return outcome == PostOutcome::Accepted ? QStringLiteral("SENT")
        : outcome == PostOutcome::MaybeSent ? QStringLiteral("UNCONFIRMED")
                                            : QStringLiteral("NOT_SENT");
}

} // namespace

// The reply timeout, in milliseconds, and the extra certificates are just kept here;
// onSubmitRequest copies them for the post, and tellItIsBeingSent turns the timeout into seconds
// for the user.
FeatureRequestDialog::FeatureRequestDialog(
    QWidget *parent, int replyTimeoutMs, const QList<QSslCertificate> &extraCaCertificates)
    : CheckedDialog(censusFeatureRequest, parent)
    , m_replyTimeoutMs(replyTimeoutMs)
    , m_extraCaCertificates(extraCaCertificates)
{
    setObjectName(QStringLiteral("FeatureRequestDialog"));
    setWindowTitle(QStringLiteral("Request New Feature & System Feedback"));
    setModal(true);
    AppTheme::fitToScreen(this, 680, 660, 420, 380);
    setStyleSheet(featureRequestStyleSheet());
    buildForm();
}

// Serves as the fallback when the feature_request_url setting gives no address of its own.
QString FeatureRequestDialog::defaultServerUrl()
{
    return QStringLiteral("https://") + AppIdentity::organizationDomain + QLatin1String(kFeatureRequestPath);
}

bool FeatureRequestDialog::mayPostTo(const QUrl &url)
{
    // The host is tested separately because QUrl accepts relative addresses: the text "feedback"
    // parses as a valid URL with a path and no host. An empty setting gives an invalid URL and is
    // refused by the first test.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // keyEndpointProblem answers with a text describing the objection, so an empty text means the
    // address may be used.
    return keyEndpointProblem(url).isEmpty();
}

void FeatureRequestDialog::buildForm()
{
    DatabaseManager &db = DatabaseManager::instance();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 20);
    outer->setSpacing(14);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("requestHeaderCard"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 14, 18, 14);
    auto *headerText = new QVBoxLayout();
    headerText->setSpacing(3);
    auto *title
        = new QLabel(QStringLiteral("\U0001F4A1 Request a New Feature or System Enhancement"), header);
    title->setObjectName(QStringLiteral("requestTitle"));
    title->setWordWrap(true);
    auto *subtitle = new QLabel(
        QStringLiteral("Submit feature ideas or feedback directly to the Zelkora Code team."), header);
    subtitle->setObjectName(QStringLiteral("requestSubtitle"));
    subtitle->setWordWrap(true);
    headerText->addWidget(title);
    headerText->addWidget(subtitle);
    headerLayout->addLayout(headerText, 1);
    outer->addWidget(header);

    // Just the form sits in the scroll area. The header and the buttons belong to the outer
    // layout, so they stay in view on a short screen while the form takes the spare height.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("requestScroll"));
    // The content has to follow the width of the viewport: the horizontal scroll bar is switched
    // off, so fields wider than the view could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *scrollContent = new QWidget(scroll);
    scrollContent->setObjectName(QStringLiteral("requestScrollContent"));
    auto *scrollLayout = new QVBoxLayout(scrollContent);
    scrollLayout->setContentsMargins(0, 0, 0, 0);
    auto *formCard = new QFrame(scrollContent);
    formCard->setObjectName(QStringLiteral("requestFormCard"));
    auto *cardLayout = new QVBoxLayout(formCard);
    cardLayout->setContentsMargins(20, 16, 20, 16);
    auto *form = new QFormLayout();
    form->setVerticalSpacing(11);
    form->setHorizontalSpacing(18);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Rows wrap under their labels on a narrow screen instead of squeezing
    // the fields.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    cardLayout->addLayout(form);
    scrollLayout->addWidget(formCard);
    // The content already has its layout at this point, as QScrollArea requires. The rows added to
    // the form further down still resize it because the area is widget-resizable.
    scroll->setWidget(scrollContent);
    outer->addWidget(scroll, 1);

    // For display: onSubmitRequest reads the school and campus settings again instead of taking
    // this combined text apart.
    schoolEdit = requestLineEdit("schoolEdit", formCard);
    schoolEdit->setReadOnly(true);
    // Both values go through one arg call, so a "%2" inside a school name is not mistaken for the
    // campus placeholder.
    schoolEdit->setText(QStringLiteral("%1 (%2)").arg(
        db.setting(QStringLiteral("school_name"), QStringLiteral("Your School")),
        db.setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus"))));
    contactNameEdit = requestLineEdit("contactNameEdit", formCard);
    const QString fullName = db.currentUser().fullName;
    // A suggestion the user may change or clear; submitting checks the title and the description,
    // not the contact fields.
    contactNameEdit->setText(fullName.isEmpty() ? QStringLiteral("Administrator") : fullName);
    contactEmailEdit = requestLineEdit("contactEmailEdit", formCard);
    // Prefilled from the settings, as is the phone below; editing either changes this request and
    // is not written back to the settings.
    contactEmailEdit->setText(db.setting(QStringLiteral("school_email")));
    contactEmailEdit->setPlaceholderText(QStringLiteral("e.g. principal@yourschool.ac.ke"));
    contactPhoneEdit = requestLineEdit("contactPhoneEdit", formCard);
    contactPhoneEdit->setText(db.setting(QStringLiteral("school_phone")));
    contactPhoneEdit->setPlaceholderText(QStringLiteral("e.g. +254712345678"));
    // Unlike the school field, this text is read back on submit, so what is shown here is what
    // gets stored and sent.
    curriculumEdit = requestLineEdit("curriculumEdit", formCard);
    curriculumEdit->setReadOnly(true);
    curriculumEdit->setText(CurriculumCatalog::instance().primaryCurriculum().name);
    categoryCombo = requestCombo("categoryCombo", featureCategories(), formCard);
    priorityCombo = requestCombo("priorityCombo", featurePriorities(), formCard);
    titleEdit = requestLineEdit("titleEdit", formCard);
    titleEdit->setPlaceholderText(QStringLiteral("e.g. Automated Parent Bus Tracking SMS Notification"));
    descriptionEdit = new QTextEdit(formCard);
    descriptionEdit->setObjectName(QStringLiteral("descriptionEdit"));
    // Pasted formatting is dropped on entry, so the user sees the same plain text that toPlainText
    // later hands to the record.
    descriptionEdit->setAcceptRichText(false);
    descriptionEdit->setMinimumHeight(110);
    descriptionEdit->setPlaceholderText(
        QStringLiteral("Please describe what feature or workflow you need, how it "
                       "should work, and why it benefits your school."));

    // The list order is the row order on screen. The stars mark the two fields onSubmitRequest
    // refuses to take empty.
    const QList<QPair<QString, QWidget *>> rows = {{QStringLiteral("School & Campus:"), schoolEdit},
        {QStringLiteral("Contact Person:"), contactNameEdit},
        {QStringLiteral("Contact Email:"), contactEmailEdit},
        {QStringLiteral("Contact Phone:"), contactPhoneEdit},
        {QStringLiteral("Active Curriculum:"), curriculumEdit},
        {QStringLiteral("Feature Category:"), categoryCombo},
        {QStringLiteral("Priority Level:"), priorityCombo}, {QStringLiteral("Feature Title *:"), titleEdit},
        {QStringLiteral("Detailed Description *:"), descriptionEdit}};
    for (const auto &row : rows) {
        auto *label = new QLabel(row.first, formCard);
        label->setObjectName(QStringLiteral("requestFormLabel"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        form->addRow(label, row.second);
    }

    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // would then press one. With it off on both buttons, Enter neither submits a half-filled form
    // nor cancels it.
    cancelButton->setAutoDefault(false);
    submitButton = new QPushButton(QStringLiteral("\U0001F680 Submit Feature Request to ZelkoraCode"), this);
    submitButton->setObjectName(QStringLiteral("submitButton"));
    submitButton->setCursor(Qt::PointingHandCursor);
    submitButton->setAutoDefault(false);
    outer->addWidget(AppTheme::createFlowRow({cancelButton, submitButton}, this, 10, 8));

    connect(submitButton, &QPushButton::clicked, this, &FeatureRequestDialog::onSubmitRequest);
    // reject is virtual, so this reaches the override below and meets its check for a post under
    // way.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Installed after the entries guard, so it is asked first: a post on
    // its way is no entry to discard.
    installEventFilter(this);
}

// Missing fields or a failed save leave the form open for another try. Once the row is stored, the
// way out is finishRequest: directly for a refused address, otherwise from the callback after the
// post.
void FeatureRequestDialog::onSubmitRequest()
{
    // Trimming comes before the check, so a title of three spaces becomes empty and is refused.
    const QString title = titleEdit->text().trimmed();
    const QString description = descriptionEdit->toPlainText().trimmed();
    if (title.isEmpty() || description.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Incomplete Request"),
            QStringLiteral(
                "Please provide both a Feature Title and a Detailed Description before submitting."));
        return;
    }
    // Disabled before the row is written, so a second click cannot store and send the request
    // twice. The failed save below and finishRequest enable it again.
    submitButton->setEnabled(false);
    submitButton->setText(QStringLiteral("Submitting..."));

    DatabaseManager &db = DatabaseManager::instance();
    const QString schoolName = db.setting(QStringLiteral("school_name"));
    const QString campusName = db.setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus"));
    FeatureRequestRecord request;
    request.title = title;
    request.category = categoryCombo->currentText();
    request.priority = priorityCombo->currentText();
    request.description = description;
    request.contactName = contactNameEdit->text().trimmed();
    request.contactEmail = contactEmailEdit->text().trimmed();
    request.contactPhone = contactPhoneEdit->text().trimmed();
    request.curriculum = curriculumEdit->text().trimmed();
    // This one string goes into the row and the JSON and is later passed with the id to
    // setFeatureRequestStatus. Formatting the time afresh for the update could give a different
    // second and miss the row.
    request.createdAt = Clock::now().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));

    // The school's copy comes first: a request that could not be kept is
    // neither sent nor recorded as submitted, and the form keeps what was typed.
    QString error;
    int requestId = 0;
    if (!db.recordFeatureRequest(request, &error, &requestId)) {
        submitButton->setEnabled(true);
        submitButton->setText(QStringLiteral("Submit Feedback"));
        Prompt::critical(this, QStringLiteral("Feedback Not Saved"), error);
        return;
    }

    // The values come from the stored record, not from the widgets, so the server gets the same
    // text the school keeps. The school, the campus and the program version are added here and are
    // not part of the record.
    const QJsonObject body{{QStringLiteral("school_name"), schoolName},
        {QStringLiteral("campus_name"), campusName}, {QStringLiteral("contact_name"), request.contactName},
        {QStringLiteral("contact_email"), request.contactEmail},
        {QStringLiteral("contact_phone"), request.contactPhone},
        {QStringLiteral("curriculum"), request.curriculum}, {QStringLiteral("category"), request.category},
        {QStringLiteral("priority"), request.priority}, {QStringLiteral("title"), request.title},
        {QStringLiteral("description"), request.description},
        {QStringLiteral("app_version"), QString(AppIdentity::version)},
        {QStringLiteral("created_at"), request.createdAt}};
    // The setting overrides the built-in address, and stray blanks around it are trimmed before
    // parsing.
    const QUrl server(db.setting(QStringLiteral("feature_request_url"), defaultServerUrl()).trimmed());
    if (!mayPostTo(server)) {
        // Nothing is posted to a refused address, but the row exists, so it ends like a failed
        // post and is marked NOT_SENT. No wait took place, hence true for the same school; the
        // reason may be empty because just the MaybeSent message shows it.
        finishRequest(requestId, request.createdAt, title, PostOutcome::NotSent, QString(), true);
        return;
    }
    // The server is waited for off the window's thread; what became of the
    // post is written only into the school the request was stored in, and
    // told only while this dialog is still there.
    struct Post
    {
        // The outcome that stands if the sending step does not fill it in.
        PostOutcome outcome = PostOutcome::NotSent;
        QString unanswered;
    };
    // Both callbacks hold a share, so the result outlives the dialog. It carries no lock: the
    // second callback has to run after the first has finished writing.
    auto post = std::make_shared<Post>();
    // The payload, timeout and certificates are copied into locals so that the sending callback
    // captures no pointer to the dialog, which may be gone before the server answers.
    const QByteArray payload = compactJson(body);
    const int waitMs = m_replyTimeoutMs;
    const QList<QSslCertificate> authorities = m_extraCaCertificates;
    // Turns null when the dialog is destroyed, which is how the closing callback knows whether
    // there is a form left to update.
    const QPointer<FeatureRequestDialog> dialog(this);
    const QString createdAt = request.createdAt;
    // Set before the post starts, so there is no moment in which the form could be closed with a
    // request on its way. finishRequest clears it.
    m_posting = title;
    cancelButton->setEnabled(false);
    GatewaySend::start(
        nullptr,
        [post, server, payload, waitMs, authorities](CommunicationGatewayManager &) {
            // This call blocks until an answer or the timeout, so it belongs in the sending
            // callback and must not be moved to the window's side.
            const GatewayHttpResult result = postAndWait(server,
                {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, payload,
                AnswerForm::feedbackServer(), waitMs, authorities);
            post->outcome = result.outcome;
            post->unanswered = result.reason;
        },
        // Told once no other action's steps run and no replacement is under
        // way; `sameSchool`: the school the request was stored in stands (by
        // its identity: a sandbox left or its own backup restored is still
        // it), and while a sandbox is open over it the outcome waits.
        [post, dialog, requestId, createdAt, title](bool sameSchool) {
            // finishRequest writes the status itself, so the callback returns after it; falling
            // through would update the row a second time.
            if (dialog) {
                dialog->finishRequest(
                    requestId, createdAt, title, post->outcome, post->unanswered, sameSchool);
                return;
            }
            // Nobody to tell: the school's copy still says what became of it.
            if (sameSchool)
                (void)DatabaseManager::instance().setFeatureRequestStatus(
                    requestId, createdAt, statusOf(post->outcome));
        },
        nullptr, false, {}, 0);
}

// Brings a stored request to its end whatever the outcome: it updates the row, unlocks the form,
// tells the user and closes the dialog.
void FeatureRequestDialog::finishRequest(int requestId, const QString &createdAt, const QString &title,
    PostOutcome outcome, const QString &unanswered, bool sameSchool)
{
    // The school's copy says what became of the post: a request that may
    // have arrived is not one to send again, nor one that arrived.
    QString statusError;
    // With another school open the update is skipped, since the same id there could belong to a
    // different request. Otherwise Accepted, for example, is stored as SENT.
    const bool statusKept = sameSchool ? DatabaseManager::instance().setFeatureRequestStatus(
                                requestId, createdAt, statusOf(outcome), &statusError)
                                       : false;
    // No update was tried in this case, so there is no database error to show and the reason is
    // supplied here.
    if (!sameSchool)
        statusError = QStringLiteral("the school it was stored in is no longer the one open.");

    // Cleared before the message and the close, or the event filter would go on telling the user
    // that the request is still being sent.
    m_posting.clear();
    cancelButton->setEnabled(true);
    submitButton->setEnabled(true);
    submitButton->setText(QStringLiteral("Submit Feedback"));
    // The uncertain case passes the title and the reason in one arg call, so a title containing
    // "%2" is left as typed and does not swallow the reason.
    QString text = outcome == PostOutcome::Accepted
        ? QStringLiteral("Thank you! Your request '%1' has been sent directly to the Zelkora Code team.")
              .arg(title)
        : outcome == PostOutcome::MaybeSent
        ? QStringLiteral(
            "Your request '%1' has been saved on your computer. It may have arrived at the online "
            "feedback server (%2), so it was not sent again.")
              .arg(title, unanswered)
        : QStringLiteral("Your request '%1' has been saved on your computer. We could not reach the online "
                         "feedback server right now (check your internet connection).")
              .arg(title);
    // The text is extended, not replaced: the user still learns what became of the post when the
    // row could not be updated.
    if (!statusKept)
        text += QStringLiteral("\nWhat became of it could not be recorded: %1").arg(statusError);
    Prompt::information(this, QStringLiteral("Feedback Recorded"), text);
    // The form closes even after a failed post, because the request is stored; accept also
    // bypasses the reject override.
    accept();
}

void FeatureRequestDialog::tellItIsBeingSent()
{
    // The timeout is rounded up to whole seconds so that the promise is not too short: 15000 ms
    // gives 15, 15001 ms gives 16, and 500 ms gives 1 instead of 0.
    Prompt::information(this, QStringLiteral("Request Being Sent"),
        QStringLiteral("Your request '%1' is kept on your computer and is on its way to the online feedback "
                       "server. This form closes once the server answers (within %2 seconds).")
            .arg(m_posting)
            .arg((m_replyTimeoutMs + 999) / 1000));
}

void FeatureRequestDialog::reject()
{
    // During a post, leaving is answered with a notice and the dialog stays; with no post under
    // way the base class decides.
    if (!m_posting.isEmpty()) {
        tellItIsBeingSent();
        return;
    }
    CheckedDialog::reject();
}

// The dialog filters its own events, so this runs before its key and close handlers. It steps in
// just while a post is under way.
bool FeatureRequestDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && !m_posting.isEmpty()) {
        const bool escape
            = event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
        // A spontaneous close comes from the window system, such as the title bar button. A
        // close() made by the program is not stopped here.
        if (escape || (event->type() == QEvent::Close && event->spontaneous())) {
            // A close event starts out accepted, and returning true merely keeps it from the
            // handlers. Without ignore() Qt would still take the close as agreed and hide the
            // window.
            event->ignore();
            tellItIsBeingSent();
            return true;
        }
    }
    // The remaining events, and those arriving when nothing is being posted, go on to the base
    // class, so its own filtering keeps working.
    return CheckedDialog::eventFilter(watched, event);
}

} // namespace orvanta
