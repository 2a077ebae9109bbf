// The finance page's editor of the fee lock policy: the switch and the
// balance from which a learner's results are withheld.
#include "app/pages/finance/FinancePage.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/FinanceStoreUtil.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/FormCensus.h"
#include "core/ui/Prompt.h"
#include "core/ui/ShowStored.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvanta {

namespace {
const FormCensus::Entry censusFeeLock("fee lock policy", FormCensus::Kind::Edits);
} // namespace

void FinancePage::onConfigureFeeLockPolicy()
{
    if (!mayManageFees())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const LocalizationManager &localization = *LocalizationManager::instance();

    CheckedDialog dialog(censusFeeLock, this);
    dialog.setObjectName(QStringLiteral("feeLockPolicyDialog"));
    dialog.setWindowTitle(QStringLiteral("Fee Balance Threshold & Report Card Lock Policy"));
    dialog.setMinimumWidth(480);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);
    auto *explanation = new QLabel(
        QStringLiteral(
            "Configure the school-wide automated balance lock policy. When enabled, students whose fee "
            "arrears exceed the configured threshold will have their summative report cards, exam "
            "certificates, and merit records locked from access by teachers and parent portals. Only "
            "the School Principal and Chief Administrator can override this clearance."),
        &dialog);
    explanation->setWordWrap(true);
    explanation->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::surfaceColours().muted));
    layout->addWidget(explanation);

    // What the form read from the store, as stored: the save compares
    // against it (never against what a box shows) and writes only what the
    // user changed.
    const QString thresholdKey = QStringLiteral("fee_lock_threshold");
    const QString enabledKey = QStringLiteral("fee_lock_enabled");
    // The switch as stored (its text), and as the box shows it: a value
    // stored in another spelling ("true") is compared as stored, and the
    // box left as it showed keeps it.
    QString readEnabled = db.setting(enabledKey, QStringLiteral("1"));
    const QString shownEnabled = db.isFeeLockEnabled() ? QStringLiteral("1") : QStringLiteral("0");
    QString readThreshold = db.setting(thresholdKey, QStringLiteral("5000.0"));
    double shownThreshold = db.feeLockThreshold();

    auto *form = new QFormLayout();
    auto *enforce = new QCheckBox(QStringLiteral("Enforce Automated Fee Lock Policy"), &dialog);
    enforce->setObjectName(QStringLiteral("feeLockEnabledCheck"));
    enforce->setChecked(shownEnabled == QLatin1String("1"));
    auto *threshold = new QDoubleSpinBox(&dialog);
    threshold->setObjectName(QStringLiteral("feeLockThresholdSpin"));
    // Any amount the store takes as money.
    threshold->setRange(0.0, kMaxMoneyAmount);
    threshold->setSingleStep(500.0);
    threshold->setDecimals(2);
    threshold->setPrefix(localization.currencySymbol() + QLatin1Char(' '));
    threshold->setGroupSeparatorShown(true);
    // A threshold stored past the box's range (the store takes up to its
    // money bound) is shown as stored, not clamped and written back.
    ShowStored::number(threshold, shownThreshold);
    shownThreshold = threshold->value();
    form->addRow(QStringLiteral("Status:"), enforce);
    form->addRow(QStringLiteral("Lock Threshold:"), threshold);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("saveFeeLockButton"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Saved with the form open: a refusal (a value changed meanwhile, named)
    // keeps what was typed, and the form learns what stands now so the next
    // Save writes the typed value knowingly.
    dialog.check = [&] {
        const QString enteredEnabled = enforce->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        const bool thresholdLeft
            = std::llround(threshold->value() * 100.0) == std::llround(shownThreshold * 100.0);
        const QString enteredThreshold
            = thresholdLeft ? readThreshold : QString::number(threshold->value(), 'f', 2);
        QString error;
        const bool saved = db.saveFeeLockPolicyEdit(
            {{enabledKey, QStringLiteral("switch"), readEnabled, enteredEnabled, shownEnabled},
                {thresholdKey, QStringLiteral("lock threshold"), readThreshold, enteredThreshold, std::nullopt,
                    true}},
            [&](const QString &key, const QString &stored) {
                if (key == enabledKey) {
                    readEnabled = stored;
                } else {
                    readThreshold = stored;
                    shownThreshold = stored.trimmed().toDouble();
                }
            },
            &error);
        if (!saved) {
            Prompt::warning(&dialog, QStringLiteral("Policy Not Saved"),
                QStringLiteral("The fee lock policy was not saved: %1").arg(error));
            return false;
        }
        return true;
    };
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;
    refreshAll();
    Prompt::information(this, QStringLiteral("Policy Saved"),
        QStringLiteral("Fee lock policy updated. Threshold set to %1.")
            .arg(localization.formatMoney(db.feeLockThreshold())));
}

} // namespace orvanta
