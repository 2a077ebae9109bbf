// The finance page's fee structure: adding a votehead line for a grade and
// term, and billing a grade's active learners that term's total as one
// invoice each.
#include "app/pages/common/ClockDoubtQuestion.h"
#include "app/pages/finance/FinancePage.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/EntriesGuard.h"
#include "core/ui/FormCensus.h"
#include "core/ui/NumberEdit.h"
#include "core/ui/Prompt.h"
#include "core/ui/TransactionProgress.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace orvanta {

namespace {

const FormCensus::Entry censusFeeVotehead("fee votehead", FormCensus::Kind::Creates);
const FormCensus::Entry censusBatchInvoice("batch invoice", FormCensus::Kind::Creates,
    "bills every active learner of a grade that term's stored total in one transaction; nothing it is "
    "shown is written back, and the batch invoice tests check what each learner is billed");

const QStringList kTerms = {QStringLiteral("Term 1"), QStringLiteral("Term 2"), QStringLiteral("Term 3")};

// The grades in the curriculum's order, on the first one that has active
// learners: a school whose learners are elsewhere does not open on an empty
// PP1.
QComboBox *gradeBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("gradeCombo"));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    const QStringList grades = FinancePage::gradeLevels();
    box->addItems(grades);
    if (box->count() > 0)
        box->setCurrentIndex(
            qMax(0, int(grades.indexOf(DatabaseManager::instance().firstClassWithLearners(grades).first))));
    return box;
}

// The three terms, on the current one when it is one of them.
QComboBox *termBox(const QString &currentTerm, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("termCombo"));
    box->addItems(kTerms);
    if (kTerms.contains(currentTerm))
        box->setCurrentText(currentTerm);
    return box;
}

QDialogButtonBox *buttonBox(QDialogButtonBox::StandardButtons buttons, QDialog *dialog)
{
    auto *box = new QDialogButtonBox(buttons, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace

void FinancePage::onAddFeeStructureItem()
{
    if (!mayManageFees())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const QString currentTerm = db.currentTerm();
    const QString year = db.currentAcademicYear();

    // Checked and stored with the form open: a refusal (a line of that
    // votehead already billed, the store's own) keeps what was typed.
    CheckedDialog dialog(censusFeeVotehead, this);
    dialog.setObjectName(QStringLiteral("feeItemDialog"));
    dialog.setWindowTitle(QStringLiteral("Add Fee Structure Votehead"));
    AppTheme::fitToScreen(&dialog, 460, 270, 340, 220);
    auto *form = new QFormLayout(&dialog);
    form->setContentsMargins(18, 16, 18, 16);
    form->setSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QComboBox *grade = gradeBox(&dialog);
    QComboBox *term = termBox(currentTerm, &dialog);
    auto *votehead = new QLineEdit(&dialog);
    votehead->setObjectName(QStringLiteral("voteheadEdit"));
    votehead->setPlaceholderText(QStringLiteral("e.g. Tuition, Boarding, Activity Fee"));
    // Starts empty: every learner of the grade is billed what is typed here.
    auto *amount = new NumberEdit(&dialog);
    amount->setObjectName(QStringLiteral("amountEdit"));
    amount->setDecimals(2);
    amount->setRange(1.0, 1000000.0);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(QStringLiteral("Grade / Class:"), grade);
    form->addRow(QStringLiteral("Term:"), term);
    form->addRow(QStringLiteral("Votehead Name:"), votehead);
    form->addRow(QStringLiteral("Amount (%1):").arg(LocalizationManager::instance()->currencyCode()), amount);
    QDialogButtonBox *buttons = buttonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("saveFeeItemButton"));
    form->addRow(buttons);
    const auto refuse = [&dialog](QWidget *field, const QString &text) {
        Prompt::warning(&dialog, QStringLiteral("Fee Item"), text);
        field->setFocus();
        return false;
    };
    dialog.check = [&] {
        FeeStructureRecord line;
        line.gradeLevel = grade->currentText().trimmed();
        line.term = term->currentText();
        line.academicYear = year;
        line.votehead = votehead->text().trimmed();
        line.amount = amount->value();
        if (line.votehead.isEmpty())
            return refuse(votehead, QStringLiteral("Please enter a votehead name."));
        // A line without a grade is billed to nobody: batch invoices need a grade.
        if (line.gradeLevel.isEmpty())
            return refuse(grade, QStringLiteral("Please choose a grade or class."));
        if (!amount->hasValue() || amount->value() <= 0.0)
            return refuse(amount, QStringLiteral("Please enter the votehead's amount."));
        if (!amount->isAcceptable()) {
            return refuse(amount,
                QStringLiteral("The amount must be between %1 and %2.")
                    .arg(QLocale().toString(amount->minimum(), 'f', 2),
                        QLocale().toString(amount->maximum(), 'f', 2)));
        }
        QString error;
        if (!db.addFeeStructureItem(line, &error))
            return refuse(amount, error);
        return true;
    };
    if (Prompt::exec(&dialog) == QDialog::Accepted)
        refreshAll();
}

void FinancePage::onBatchInvoiceGrade()
{
    if (!mayManageFees())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const QString currentTerm = db.currentTerm();
    const QString year = db.currentAcademicYear();

    CheckedDialog dialog(censusBatchInvoice, this);
    dialog.setObjectName(QStringLiteral("batchInvoiceDialog"));
    dialog.setWindowTitle(QStringLiteral("Batch Invoice Grade / Class Level"));
    AppTheme::fitToScreen(&dialog, 440, 220, 340, 180);
    auto *form = new QFormLayout(&dialog);
    form->setContentsMargins(18, 16, 18, 16);
    form->setSpacing(10);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QComboBox *grade = gradeBox(&dialog);
    QComboBox *term = termBox(currentTerm, &dialog);
    form->addRow(QStringLiteral("Grade / Class:"), grade);
    form->addRow(QStringLiteral("Term:"), term);
    QDialogButtonBox *buttons = buttonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("runBatchInvoiceButton"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Invoice"));
    form->addRow(buttons);
    if (Prompt::exec(&dialog) != QDialog::Accepted)
        return;

    if (!ClockDoubtQuestion::maySave(this))
        return;
    const QString gradeText = grade->currentText();
    // A thousand learners take a moment: the progress keeps the window
    // painting while the batch's one transaction is open.
    TransactionProgress progress(QStringLiteral("Invoicing %1...").arg(gradeText),
        QStringLiteral("Batch Billing"), QStringLiteral("batchInvoiceProgress"), this);
    QString error;
    const int count = db.invoiceGradeForTerm(gradeText, term->currentText(), year, &error,
        [&progress](int done, int total) { progress.update(done, total); });
    progress.close();

    if (count == 0 && !error.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Batch Billing"), error);
        return;
    }
    refreshAll();
    // Nothing billed and nothing wrong: the grade's learners were billed for
    // this term already, or it has none; "0 learners" would say neither.
    if (count == 0 && error.isEmpty()) {
        const qsizetype active = db.students(QString(), gradeText, QStringLiteral("Active")).size();
        Prompt::information(this, QStringLiteral("Batch Billing"),
            active == 1 ? QStringLiteral("The 1 active learner in %1 was already invoiced for %2 %3: no new "
                                         "invoices were generated.")
                              .arg(gradeText, term->currentText(), year)
                : active > 1
                ? QStringLiteral("All %1 active learners in %2 were already invoiced for %3 %4: no "
                                 "new invoices were generated.")
                      .arg(displayNumber(active), gradeText, term->currentText(), year)
                : QStringLiteral("%1 has no active learners to invoice.").arg(gradeText));
        return;
    }
    QString message
        = QStringLiteral("Generated invoices for %1 active learners in %2.").arg(count).arg(gradeText);
    // Learners whose earlier invoices could not be checked were left out;
    // the bursar learns who they are rather than a clean success.
    if (!error.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Batch Billing"), message + QStringLiteral("\n\n") + error);
        return;
    }
    Prompt::information(this, QStringLiteral("Batch Billing Complete"), message);
}

} // namespace orvanta
