#include "app/CompanionPortalDialog.h"

#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/records/RoleAccess.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CensusDialog.h"
#include "core/ui/FormCensus.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace orvanta {

namespace {
const FormCensus::Entry censusCompanionPortal("companion portal", FormCensus::Kind::SavesNothing,
    "shows the portal's address and codes; a code it replaces is written by the portal's own action, asked "
    "for by a question");
} // namespace

namespace {

const char kPortalCodeTemplate[]
    = "<div style='text-align:center;font-size:14px;font-weight:800;color:#0284c7;'>%1</div>"
      "<div style='text-align:center;margin-top:8px;padding:8px;background:%4;border:1px solid "
      "%5;border-radius:8px;font-size:13px;color:%6;'>Staff Access Code: <b "
      "style='font-size:16px;letter-spacing:2px;'>%2</b></div><div "
      "style='text-align:center;font-size:11px;color:%3;margin-top:6px;'>Sign in with your Orvanta "
      "username and password, then enter the Staff Access Code if requested.</div>";

// The address and the code in the theme's colours: the light green box of
// the light theme was a glaring band across the dark theme's dialog.
QString portalCodeHtml(const QString &url, const QString &code)
{
    const bool dark = AppTheme::isDarkMode();
    return QString::fromUtf8(kPortalCodeTemplate)
        .arg(url.toHtmlEscaped(), code.toHtmlEscaped(),
            dark ? QStringLiteral("#94a3b8") : QStringLiteral("#64748b"),
            dark ? QStringLiteral("#052e16") : QStringLiteral("#f0fdf4"),
            dark ? QStringLiteral("#166534") : QStringLiteral("#86efac"),
            dark ? QStringLiteral("#86efac") : QStringLiteral("#166534"));
}

} // namespace

void showCompanionPortalDialog(QWidget *parent)
{
    SchoolLanServer *server = SchoolLanServer::instance();
    CensusDialog dialog(censusCompanionPortal, parent);
    dialog.setObjectName(QStringLiteral("companionPortalDialog"));
    dialog.setWindowTitle(QStringLiteral("Phone & Tablet Companion Portal"));
    // Taller for the head's remedies (a new code, a one-time code and its note).
    AppTheme::fitToScreen(&dialog, 480,
        RoleAccess::isHeadRole(DatabaseManager::instance().currentUser().role) ? 690 : 540, 360, 400);

    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(10);

    auto *heading = new QLabel(
        QStringLiteral("%1  Phone & Laptop Companion Portal").arg(AppTheme::iconGlyph(0xF3CD)), &dialog);
    heading->setObjectName(QStringLiteral("portalHeadingLabel"));
    heading->setTextFormat(Qt::PlainText);
    // Texts in the theme's colours: a fixed dark heading vanished on the
    // dark theme's dialog.
    const AppTheme::SurfaceColours colours = AppTheme::surfaceColours();
    heading->setStyleSheet(
        QStringLiteral("font-size: 17px; font-weight: 800; color: %1;").arg(colours.heading));
    layout->addWidget(heading);

    auto *intro = new QLabel(
        QStringLiteral(
            "Scan this QR code with your smartphone camera or open the address below on any phone or "
            "laptop connected to the school Wi-Fi. Teachers can view their timetable, take class "
            "roll-call, and record marks from any device."),
        &dialog);
    intro->setObjectName(QStringLiteral("portalIntroLabel"));
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("font-size: 11px; color: %1; line-height: 1.35;").arg(colours.label));
    layout->addWidget(intro);

    auto *qrLabel = new QLabel(&dialog);
    qrLabel->setObjectName(QStringLiteral("portalQrLabel"));
    qrLabel->setAlignment(Qt::AlignCenter);
    const QImage qr = server->portalQrImage(180);
    if (!qr.isNull())
        qrLabel->setPixmap(QPixmap::fromImage(qr));
    layout->addWidget(qrLabel);

    // The code signs anyone in with the principal's rights, so it is shown
    // only to a user who holds those rights already.
    const QString role = DatabaseManager::instance().currentUser().role;
    const QString code
        = RoleAccess::isHeadRole(role) ? server->pairingToken() : QStringLiteral("ask the principal");
    auto *codeLabel = new QLabel(&dialog);
    codeLabel->setObjectName(QStringLiteral("portalCodeLabel"));
    codeLabel->setTextFormat(Qt::RichText);
    codeLabel->setWordWrap(true);
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeLabel->setText(portalCodeHtml(server->portalUrl(), code));
    layout->addWidget(codeLabel);
    // A code stored where this desk cannot read it is left as it stands:
    // the desk says so rather than make another over it.
    auto *problemLabel = new QLabel(&dialog);
    problemLabel->setObjectName(QStringLiteral("portalCodeProblemLabel"));
    problemLabel->setTextFormat(Qt::PlainText);
    problemLabel->setWordWrap(true);
    problemLabel->setText(RoleAccess::isHeadRole(role) ? server->pairingCodeProblem() : QString());
    problemLabel->setVisible(!problemLabel->text().isEmpty());
    layout->addWidget(problemLabel);

    // A new code ends the old one's sessions and device tokens (a code read
    // by someone who should not have it). It frees nothing from a crowd: a
    // crowd guessing at the code spends a new one's failures within a
    // second. Under a crowd only the one-time code lets the owner in, and
    // the dialog says so beside the two buttons.
    if (RoleAccess::isHeadRole(role)) {
        auto *replace = new QPushButton(QStringLiteral("New Staff Access Code"), &dialog);
        replace->setObjectName(QStringLiteral("portalNewCodeButton"));
        QObject::connect(replace, &QPushButton::clicked, &dialog, [server, codeLabel, problemLabel, replace] {
            QString why;
            if (!server->replacePairingCode(&why)) {
                replace->setText(QStringLiteral("The new code could not be stored"));
                replace->setToolTip(why);
                return;
            }
            codeLabel->setText(portalCodeHtml(server->portalUrl(), server->pairingToken()));
            problemLabel->setText(server->pairingCodeProblem());
            problemLabel->setVisible(!problemLabel->text().isEmpty());
        });
        layout->addWidget(replace);
        auto *remedies = new QLabel(
            QStringLiteral("A new Staff Access Code signs out every phone paired with the old one. It does "
                           "not help while sign-ins are being guessed: the guessing holds a new code as fast "
                           "as the old. Then hand the owner a one-time code instead."),
            &dialog);
        remedies->setObjectName(QStringLiteral("portalRemediesLabel"));
        remedies->setTextFormat(Qt::PlainText);
        remedies->setWordWrap(true);
        remedies->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(colours.label));
        layout->addWidget(remedies);

        // The remedy a crowd cannot spend: a one-time code for one account
        // (or, with no name, for the Staff Access Code as it is now), handed
        // to its owner; the desk hears here whether a crowd is at it.
        auto *enrolRow = new QHBoxLayout();
        auto *account = new QLineEdit(&dialog);
        account->setObjectName(QStringLiteral("portalEnrolmentAccountEdit"));
        account->setPlaceholderText(QStringLiteral("Username (empty: the Staff Access Code)"));
        auto *enrol = new QPushButton(QStringLiteral("One-Time Sign-In Code"), &dialog);
        enrol->setObjectName(QStringLiteral("portalEnrolmentButton"));
        enrolRow->addWidget(account, 1);
        enrolRow->addWidget(enrol);
        layout->addLayout(enrolRow);
        auto *enrolled = new QLabel(&dialog);
        enrolled->setObjectName(QStringLiteral("portalEnrolmentLabel"));
        enrolled->setTextFormat(Qt::PlainText);
        enrolled->setWordWrap(true);
        enrolled->setTextInteractionFlags(Qt::TextSelectableByMouse);
        enrolled->setStyleSheet(QStringLiteral("color: %1;").arg(colours.heading));
        layout->addWidget(enrolled);
        QObject::connect(enrol, &QPushButton::clicked, &dialog, [server, account, enrolled] {
            const QString name = account->text().trimmed();
            const LanTokenKind kind = name.isEmpty() ? LanTokenKind::Paired : LanTokenKind::Staff;
            const QString what = name.isEmpty() ? QStringLiteral("the Staff Access Code") : name;
            QString why;
            const QString code = server->issueEnrolmentCode(kind, name, &why);
            if (code.isEmpty()) {
                enrolled->setText(
                    why.isEmpty() ? QStringLiteral("No staff account is named %1.").arg(name) : why);
                return;
            }
            QString text
                = QStringLiteral("One-time code for %1: %2\nGood once, for %3 minutes, on the owner's "
                                 "phone with the usual sign-in.")
                      .arg(what, code)
                      .arg(SchoolLanServer::kEnrolmentLifetimeSeconds / 60);
            const int crowd = server->crowdGuessing(kind, name);
            if (crowd > 0)
                text += QStringLiteral("\nSign-ins to %1 are being guessed from %2 addresses.")
                            .arg(what)
                            .arg(crowd);
            enrolled->setText(text);
            // Once used (the server tells the desk) or lapsed, the code is
            // no longer called good: the desk would hand out a dead one.
            const QPointer<QLabel> label(enrolled);
            const auto follow = std::make_shared<QMetaObject::Connection>();
            const auto recheck = [server, label, code, what, follow] {
                if (!label || server->enrolmentCodeStands(code))
                    return;
                QObject::disconnect(*follow);
                // A later code's words stand.
                if (label->property("orvantaEnrolmentCode").toString() != code)
                    return;
                label->setText(
                    QStringLiteral("The one-time code for %1 was used or has lapsed: it signs no one "
                                   "in now. Hand out another if the owner still needs one.")
                        .arg(what));
            };
            enrolled->setProperty("orvantaEnrolmentCode", code);
            *follow = QObject::connect(server, &SchoolLanServer::signInsGuessed, enrolled, recheck);
            QTimer::singleShot(int(SchoolLanServer::kEnrolmentLifetimeSeconds + 1) * 1000, enrolled, recheck);
        });
    }

    auto *done = new QPushButton(QStringLiteral("Done"), &dialog);
    done->setObjectName(QStringLiteral("portalDoneButton"));
    done->setStyleSheet(QStringLiteral("QPushButton { background: #2563eb; color: #ffffff; font-weight: 700; "
                                       "border-radius: 8px; padding: 8px "
                                       "16px; font-size: 13px; }QPushButton:hover { background: #1d4ed8; }"));
    QObject::connect(done, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(done);

    dialog.exec();
}

} // namespace orvanta
