// The finance page's editor of the fee lock policy: the switch and the
// balance from which a learner's results are withheld.
#include "app/pages/finance/FinancePage.h"

#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Prompt.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvanta {

void FinancePage::onConfigureFeeLockPolicy()
{
    if (!mayManageFees())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const LocalizationManager &localization = *LocalizationManager::instance();

    QDialog dialog(this);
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

    auto *form = new QFormLayout();
    auto *enforce = new QCheckBox(QStringLiteral("Enforce Automated Fee Lock Policy"), &dialog);
    enforce->setObjectName(QStringLiteral("feeLockEnabledCheck"));
    enforce->setChecked(db.isFeeLockEnabled());
    auto *threshold = new QDoubleSpinBox(&dialog);
    threshold->setObjectName(QStringLiteral("feeLockThresholdSpin"));
    threshold->setRange(0.0, 500000.0);
    threshold->setSingleStep(500.0);
    threshold->setDecimals(2);
    threshold->setPrefix(localization.currencySymbol() + QLatin1Char(' '));
    threshold->setGroupSeparatorShown(true);
    threshold->setValue(db.feeLockThreshold());
    form->addRow(QStringLiteral("Status:"), enforce);
    form->addRow(QStringLiteral("Lock Threshold:"), threshold);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("saveFeeLockButton"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;

    // The switch and the threshold are written together: a policy that could
    // not be written whole leaves the one the school had in force.
    QString error;
    const bool saved = db.setFeeLockPolicy(enforce->isChecked(), threshold->value(), &error);
    refreshAll();
    if (!saved) {
        Prompt::warning(this, QStringLiteral("Policy Not Saved"),
            QStringLiteral("The fee lock policy was not saved: %1").arg(error));
        return;
    }
    Prompt::information(this, QStringLiteral("Policy Saved"),
        QStringLiteral("Fee lock policy updated. Threshold set to %1.")
            .arg(localization.formatMoney(threshold->value())));
}

} // namespace orvanta
