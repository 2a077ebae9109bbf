// The school buses tab: routes, riders and the term billing of a route.
#include "app/pages/common/ClockDoubtQuestion.h"
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/RoleAccess.h"
#include "app/pages/welfare/WelfareWidgets.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace orvanta {

namespace {
// Builds the school buses tab, fills its two tables from the database, and handles adding or
// editing a route, putting a learner on a bus and billing a route for the term. Writes go through
// DatabaseManager, and refreshTransport then replaces transportRoutes and transportRiders and
// redraws both tables and the banner from them. The handlers take the table's current row as an
// index into transportRoutes, so the table and the list have to change together. buildTransportTab
// must run first, since the other methods use the widgets it creates. A cancelled form leaves the
// lists as they were.
const FormCensus::Entry censusBusRoute("bus route", FormCensus::Kind::Edits);
const FormCensus::Entry censusBusRider("bus rider", FormCensus::Kind::Creates);
} // namespace

using namespace WelfareWidgets;

namespace {

// The route of the table's current row, or -1 when the row is no route.
int currentRouteRow(const QTableWidget *table, int routes)
{
    // Qt gives -1 when no cell is current. The upper bound guards the callers, who index the route
    // list with the result: with 3 routes, rows 0 to 2 are returned as they are and row 3 becomes
    // -1.
    const int row = table->currentRow();
    return row >= 0 && row < routes ? row : -1;
}

// An expiry as the route form takes it: empty, or a real yyyy-MM-dd date.
bool isExpiryDateText(const QString &text)
{
    // Both tests have to pass: 2025-2-3 fails on its length of eight, and 2025-02-30 has ten
    // characters but is no calendar date. Empty text is accepted because an expiry may be left
    // unrecorded.
    return text.isEmpty()
        || (text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid());
}

// A stored expiry that reads as a date on or before the limit; an empty or
// unreadable one never does.
bool expiresBy(const QString &text, const QDate &limit)
{
    // The validity test is needed because Qt orders an invalid date before every valid one, so an
    // empty expiry would otherwise count as due. There is no lower bound: with a limit of 31
    // March, a date in January and 31 March itself both count, and 1 April does not.
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() && date <= limit;
}

} // namespace

// Lays out the banner, the button row and the two tables side by side, and connects the buttons to
// their handlers. No rows are read here, and whether the billing button shows is settled later, in
// refreshTransport.
void CampusWelfarePage::buildTransportTab(QWidget *page)
{
    QWidget *root = tabRoot(page, "transportTab");
    // The cast is unchecked, so it relies on tabRoot giving its widget a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(root->layout());

    transportSummaryLabel = bannerLabel("transportSummaryLabel", root);
    layout->addWidget(transportSummaryLabel);

    QPushButton *addButton = AppTheme::lookButton(
        QStringLiteral("+ Add Bus Route"), QStringLiteral("PrimaryButton"), nullptr, root);
    QPushButton *editButton = AppTheme::lookButton(
        QStringLiteral("Edit Selected Route"), QStringLiteral("editRouteButton"), "SecondaryButton", root);
    QPushButton *assignButton = AppTheme::lookButton(QStringLiteral("Assign Learner to Bus"),
        QStringLiteral("assignRiderButton"), "SecondaryButton", root);
    // refreshTransport looks this button up by the name billRouteButton to show or hide it, so the
    // two spellings have to agree.
    QPushButton *billButton = AppTheme::lookButton(QStringLiteral("Bill Selected Route Term Fees"),
        QStringLiteral("billRouteButton"), "SecondaryButton", root);
    // The clicked signal carries a checked flag, which would arrive as editSelected if the slot
    // were connected directly. The lambdas drop it and pass the mode each button stands for.
    connect(addButton, &QPushButton::clicked, this, [this] { onSaveTransportRoute(false); });
    connect(editButton, &QPushButton::clicked, this, [this] { onSaveTransportRoute(true); });
    // The table is named by its object name, so this text must match the one handed to paneTable
    // below.
    m_welfareRowButtons.append({editButton, QStringLiteral("transportRoutesTable")});
    connect(assignButton, &QPushButton::clicked, this, &CampusWelfarePage::onAssignTransportRider);
    connect(billButton, &QPushButton::clicked, this, &CampusWelfarePage::onBillTransportRouteFees);
    layout->addWidget(AppTheme::createFlowRow({addButton, editButton, assignButton, billButton}, root, 8, 8));

    transportSplitter = new QSplitter(Qt::Horizontal, root);
    transportSplitter->setObjectName(QStringLiteral("transportSplitter"));
    // Keeps a drag of the handle from shrinking either pane to nothing.
    transportSplitter->setChildrenCollapsible(false);
    transportRoutesTable = paneTable(QStringLiteral("School Bus Fleet & Route Zones"),
        {QStringLiteral("Route Name & Zones"), QStringLiteral("Bus Reg"), QStringLiteral("Driver & Phone"),
            QStringLiteral("Term Fee"), QStringLiteral("Riders"), QStringLiteral("PSV Ins / NTSA Insp")},
        "transportRoutesTable", transportSplitter);
    explainWhenEmpty(transportRoutesTable,
        QStringLiteral("No bus routes yet. Add the first with \u201c+ Add Bus Route\u201d."));
    startColumnAt(transportRoutesTable, 0, 175);
    // The driver's name and number start at a readable width (the tool tip
    // shows them whole), so the expiry alerts stay in view.
    startColumnAt(transportRoutesTable, 2, 160);
    transportRidersTable = paneTable(QStringLiteral("Registered Bus Riders & Stage Allocations"),
        {QStringLiteral("Adm No"), QStringLiteral("Learner"), QStringLiteral("Grade"),
            QStringLiteral("Route"), QStringLiteral("Pickup Stage"), QStringLiteral("Trip Plan")},
        "transportRidersTable", transportSplitter);
    explainWhenEmpty(transportRidersTable,
        QStringLiteral("No learner rides a bus yet. Add one with \u201cAssign Learner to Bus\u201d."));
    startColumnAt(transportRidersTable, 1, 135);
    // Qt weighs these factors with the panes' initial sizes, so 6 and 5 lean towards the routes
    // table without fixing an exact ratio.
    transportSplitter->setStretchFactor(0, 6);
    transportSplitter->setStretchFactor(1, 5);
    layout->addWidget(transportSplitter, 1);

    // The cell's row and column can be dropped because the click has already made that row
    // current, and the current row is where onSaveTransportRoute looks.
    connect(transportRoutesTable, &QTableWidget::cellDoubleClicked, this,
        [this](int, int) { onSaveTransportRoute(true); });
}

// Reads routes and riders again and rebuilds everything the tab shows. The order matters: the
// selected route's id is taken from the old list, then the lists are replaced, the tables
// refilled, and the selection put back by id.
void CampusWelfarePage::refreshTransport()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Billing is offered only to the roles that may post it.
    if (auto *bill = findChild<QPushButton *>(QStringLiteral("billRouteButton")))
        bill->setVisible(RoleAccess::canBillTransport(db.currentUser().role));
    // The selection follows its route across a reload that moves rows, so an
    // edit or a billing run never lands on another route.
    const int row = currentRouteRow(transportRoutesTable, int(transportRoutes.size()));
    // Has to be read before transportRoutes is replaced, because the row still refers to the old
    // list. Zero stands for no selection and switches off the search that restores it.
    const int chosenRoute = row >= 0 ? transportRoutes.at(row).id : 0;

    transportRoutes = db.transportRoutes();
    // Riders are cut down to the learners the signed-in user may see, while the routes are not. A
    // teacher can therefore see a route without seeing each of its riders.
    transportRiders = learnerScope().kept(db.transportAllocations());

    // The limit day itself counts: on 1 June the limit is 1 July, so an expiry on 1 July raises an
    // alert and one on 2 July does not.
    const QDate limit = Clock::today().addDays(30);
    const LocalizationManager *money = LocalizationManager::instance();
    const QColor alertColour = statusColour("#dc2626", "#f87171");
    const QColor fineColour = statusColour("#059669", "#34d399");
    int riders = 0;
    int alerts = 0;
    {
        // The inner braces matter: refill is destroyed at their end, before the selection is
        // cleared and set again below.
        const TableRefill refill(transportRoutesTable, int(transportRoutes.size()));
        for (int r = 0; r < transportRoutes.size(); ++r) {
            const TransportRouteRecord &route = transportRoutes.at(r);
            // The banner's learner count adds up the routes' own figures instead of counting
            // transportRiders, which may be cut down to a teacher's learners.
            riders += route.activeRiders;
            // One alert per route, however many of its dates are due: insurance ending in 10 days
            // and inspection in 20 add 1, not 2.
            const bool alerted
                = expiresBy(route.insuranceExpiry, limit) || expiresBy(route.inspectionExpiry, limit);
            if (alerted)
                ++alerts;
            QTableWidgetItem *name = textCell(route.pickupZones.isEmpty()
                    ? route.routeName
                    : QStringLiteral("%1 (%2)").arg(route.routeName, route.pickupZones));
            // Kept across a refill by the route's own key: two routes that
            // read alike are still two routes.
            name->setData(KeptChoice::KeyRole, route.id);
            transportRoutesTable->setItem(r, 0, name);
            transportRoutesTable->setItem(r, 1, textCell(route.vehicleReg));
            // Both values go in through a single arg call, so a name that happens to contain %2 is
            // shown as typed and not filled in again.
            transportRoutesTable->setItem(
                r, 2, textCell(QStringLiteral("%1 (%2)").arg(route.driverName, route.driverPhone)));
            transportRoutesTable->setItem(r, 3, numberCell(money->formatMoney(route.termFee)));
            transportRoutesTable->setItem(r, 4, numberCell(QString::number(route.activeRiders)));
            QTableWidgetItem *status = textCell(alerted
                    ? QStringLiteral("⚠ Renew: Ins %1 / Insp %2")
                          .arg(shownDate(route.insuranceExpiry), shownDate(route.inspectionExpiry))
                    : QStringLiteral("✓ Ins %1 • Insp %2")
                          .arg(shownDate(route.insuranceExpiry), shownDate(route.inspectionExpiry)));
            status->setForeground(alerted ? alertColour : fineColour);
            transportRoutesTable->setItem(r, 5, status);
        }
    }
    // Selection and current item are separate in Qt, and the handlers read the current one. Both
    // are reset so that an old row number cannot point at whichever route has moved into that row.
    transportRoutesTable->clearSelection();
    transportRoutesTable->setCurrentItem(nullptr);
    // With ids 4 and 9 and route 9 selected, a new route 6 listed between them moves 9 from row 1
    // to row 2, and the selection follows it. If the route is gone, no id matches and nothing is
    // selected.
    for (int r = 0; chosenRoute > 0 && r < transportRoutes.size(); ++r) {
        if (transportRoutes.at(r).id == chosenRoute)
            transportRoutesTable->selectRow(r);
    }

    {
        const TableRefill refill(transportRidersTable, int(transportRiders.size()));
        for (int r = 0; r < transportRiders.size(); ++r) {
            const TransportAllocationRecord &rider = transportRiders.at(r);
            transportRidersTable->setItem(r, 0, keyedCell(textCell(rider.admissionNo), rider.id));
            transportRidersTable->setItem(r, 1, textCell(rider.fullName));
            transportRidersTable->setItem(r, 2, textCell(rider.gradeLevel));
            transportRidersTable->setItem(r, 3, textCell(rider.routeName));
            transportRidersTable->setItem(r, 4, textCell(rider.stopPoint));
            transportRidersTable->setItem(r, 5, textCell(rider.tripMode));
        }
    }

    // For example, two routes with 12 and 8 riders, one of them with an inspection due next week,
    // read as 2 routes, 20 learners and 1 alert.
    transportSummaryLabel->setText(
        QStringLiteral("Active School Bus Routes: %1   •   Enrolled Learners: %2   •   "
                       "NTSA/Insurance Alerts (30d): %3")
            .arg(transportRoutes.size())
            .arg(riders)
            .arg(alerts));
}

// One form serves both adding and editing. An edit starts from the selected route and an add from
// a default record; from there on an id below 1 is what marks the route as new, for the title and
// for the proposed values.
void CampusWelfarePage::onSaveTransportRoute(bool editSelected)
{
    // A copy: the page may reload while the dialog is open.
    TransportRouteRecord working;
    if (editSelected) {
        const int row = currentRouteRow(transportRoutesTable, int(transportRoutes.size()));
        if (row < 0) {
            Prompt::information(
                this, QStringLiteral("Select Route"), QStringLiteral("Select a bus route row to edit."));
            return;
        }
        working = transportRoutes.at(row);
    }

    // The unique_ptr deletes the dialog, and with it the fields parented to it, on every way out
    // of the method.
    const std::unique_ptr<QDialog> dialog(formDialog(censusBusRoute,
        working.id < 1 ? QStringLiteral("Add School Bus Route") : QStringLiteral("Edit School Bus Route"),
        "routeDialog", 540, 480, 400, 340, this));
    QFormLayout *form = dialogForm(dialog.get());
    QLineEdit *nameEdit = formEdit("routeNameEdit", working.routeName,
        QStringLiteral("e.g. RT-01 Thika Road / Ruiru Route"), dialog.get());
    QLineEdit *plateEdit
        = formEdit("vehicleRegEdit", working.vehicleReg, QStringLiteral("e.g. KDL 412B"), dialog.get());
    QLineEdit *driverEdit = formEdit("driverNameEdit", working.driverName, QString(), dialog.get());
    QLineEdit *phoneEdit = formEdit("driverPhoneEdit", working.driverPhone, QString(), dialog.get());
    QLineEdit *zonesEdit = formEdit("pickupZonesEdit", working.pickupZones,
        QStringLiteral("e.g. Kahawa Sukari, Membley, Kimbo"), dialog.get());
    auto *feeSpin = new QDoubleSpinBox(dialog.get());
    feeSpin->setObjectName(QStringLiteral("termFeeSpin"));
    // A spin box clamps its value to its range, so the upper end rises to meet a larger stored
    // fee. With a fixed limit, a stored 620000 would show as 500000 and be saved as that.
    feeSpin->setRange(0, std::max(500000.0, working.termFee));
    feeSpin->setDecimals(2);
    feeSpin->setPrefix(QStringLiteral("KES "));
    // A new route is offered a fee and expiries; a stored route shows its
    // own, even none: a form saved untouched writes what it shows, and an
    // invented expiry would silence the renewal alert.
    const bool isNew = working.id < 1;
    // Set after the range, because the box clamps on entry: its default range ends at 99.99, and
    // 9500 would be cut to that. A stored route with a fee of 0 shows 0.
    feeSpin->setValue(isNew && working.termFee <= 0 ? 9500 : working.termFee);
    // Written in the form isExpiryDateText accepts, so an untouched new form passes the date
    // check. Where the target month is shorter, Qt takes its last day: 31 August gives the end of
    // February.
    const QString sixMonths = Clock::today().addMonths(6).toString(QStringLiteral("yyyy-MM-dd"));
    QLineEdit *insuranceEdit = formEdit("insuranceExpiryEdit",
        isNew && working.insuranceExpiry.isEmpty() ? sixMonths : working.insuranceExpiry, QString(),
        dialog.get());
    QLineEdit *inspectionEdit = formEdit("inspectionExpiryEdit",
        isNew && working.inspectionExpiry.isEmpty() ? sixMonths : working.inspectionExpiry, QString(),
        dialog.get());
    form->addRow(QStringLiteral("Route Name *:"), nameEdit);
    form->addRow(QStringLiteral("Bus Plate / Reg *:"), plateEdit);
    form->addRow(QStringLiteral("Driver Full Name:"), driverEdit);
    form->addRow(QStringLiteral("Driver Mobile:"), phoneEdit);
    form->addRow(QStringLiteral("Pickup Estates / Stages:"), zonesEdit);
    form->addRow(QStringLiteral("Term Fee:"), feeSpin);
    form->addRow(QStringLiteral("PSV Insurance Expiry (YYYY-MM-DD):"), insuranceEdit);
    form->addRow(QStringLiteral("NTSA Inspection Expiry (YYYY-MM-DD):"), inspectionEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // Starts from the copied record, so the id and whatever else the form does not show come
    // through unchanged. The fields are read at the moment of the call, which lets the same lambda
    // give both the starting values and the edited ones.
    const auto entered = [&] {
        TransportRouteRecord route = working;
        route.routeName = nameEdit->text().trimmed();
        // Plates are kept in capitals without outer spaces: " kdl 412b " is saved as "KDL 412B".
        route.vehicleReg = plateEdit->text().trimmed().toUpper();
        route.driverName = driverEdit->text().trimmed();
        route.driverPhone = phoneEdit->text().trimmed();
        route.pickupZones = zonesEdit->text().trimmed();
        route.termFee = feeSpin->value();
        route.insuranceExpiry = insuranceEdit->text().trimmed();
        route.inspectionExpiry = inspectionEdit->text().trimmed();
        // Fills in a missing status and leaves one already stored as it is, so editing a route
        // does not change its standing.
        if (route.status.isEmpty())
            route.status = QStringLiteral("Active");
        return route;
    };
    // What the form gives back before the user touches it (a fee or an
    // expiry it proposes for an empty one) is no change of the user's.
    FormRead<TransportRouteRecord> asRead(working, entered());
    // asRead has to be taken before the form is shown, while the fields still hold their starting
    // values. A plate stored as kdl 412b reads KDL 412B both then and at saving, so the change to
    // capitals does not pass for an edit by the user.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        // Trimmed before the test, so a name or plate made of spaces is refused too. Returning
        // false marks the attempt as not saved.
        if (nameEdit->text().trimmed().isEmpty() || plateEdit->text().trimmed().isEmpty()) {
            Prompt::warning(this, QStringLiteral("Validation"),
                QStringLiteral("Route name and bus registration plate are required."));
            return false;
        }
        // This applies to edits as well: a stored expiry that is not a real date has to be
        // corrected or cleared before another change to the route can be saved.
        const QString insurance = insuranceEdit->text().trimmed();
        const QString inspection = inspectionEdit->text().trimmed();
        // A mistyped date would never raise the renewal alert, yet show as fine.
        if (!isExpiryDateText(insurance) || !isExpiryDateText(inspection)) {
            Prompt::warning(this, QStringLiteral("Validation"),
                QStringLiteral("Expiry dates must be written YYYY-MM-DD."));
            return false;
        }
        QString error;
        if (!DatabaseManager::instance().saveTransportRouteEdit(entered(), asRead, &error)) {
            Prompt::warning(this, QStringLiteral("Save Failed"), error);
            return false;
        }
        return true;
    });
    if (!saved)
        return;
    refreshTransport();
}

// Needs at least one route from the last refresh and one active learner; without either it says so
// and opens no form.
void CampusWelfarePage::onAssignTransportRider()
{
    if (transportRoutes.isEmpty()) {
        Prompt::information(
            this, QStringLiteral("No Bus Routes"), QStringLiteral("Add a school bus route first."));
        return;
    }
    const QList<StudentRecord> learners = activeLearners();
    if (learners.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Learners"),
            QStringLiteral("Enroll learners before assigning bus routes."));
        return;
    }

    const std::unique_ptr<QDialog> dialog(formDialog(censusBusRider,
        QStringLiteral("Assign Learner to School Bus Route"), "assignRiderDialog", 500, 360, 380, 280, this));
    QFormLayout *form = dialogForm(dialog.get());
    auto *learnerCombo = new LearnerPickerBox(dialog.get());
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    learnerCombo->setLearners(learners, [](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2) — %3").arg(learner.fullName, learner.admissionNo, learner.gradeLevel);
    });
    auto *routeCombo = new QComboBox(dialog.get());
    routeCombo->setObjectName(QStringLiteral("routeCombo"));
    // Each item carries its route's id, and the save uses that id instead of a position in
    // transportRoutes, which may be reloaded while the form is open.
    for (const TransportRouteRecord &route : std::as_const(transportRoutes))
        routeCombo->addItem(
            QStringLiteral("%1 (%2 • KES %3)")
                .arg(route.routeName, route.vehicleReg, QLocale().toString(route.termFee, 'f', 0)),
            route.id);
    // Items stand in list order, so the table's row doubles as the item's index: row 2 offers the
    // third route. With no current row, -1 is raised to 0 and the first route is offered.
    routeCombo->setCurrentIndex(
        std::max(0, currentRouteRow(transportRoutesTable, int(transportRoutes.size()))));
    QLineEdit *stageEdit
        = formEdit("stopPointEdit", QString(), QStringLiteral("e.g. Membley Estate Gate B"), dialog.get());
    auto *tripCombo = new QComboBox(dialog.get());
    tripCombo->setObjectName(QStringLiteral("tripModeCombo"));
    // The visible text is what gets passed to the database, so rewording a choice changes what
    // later assignments hold.
    tripCombo->addItems(
        {QStringLiteral("Both Ways"), QStringLiteral("Morning Pickup"), QStringLiteral("Evening Dropoff")});
    form->addRow(QStringLiteral("Learner:"), learnerCombo);
    form->addRow(QStringLiteral("Bus Route:"), routeCombo);
    form->addRow(QStringLiteral("Pickup / Drop-off Stage *:"), stageEdit);
    form->addRow(QStringLiteral("Trip Plan:"), tripCombo);
    form->addRow(saveCancelButtons(dialog.get()));
    // Runs on each attempt to save, reading the fields afresh. A false result, from a missing
    // learner or a failed assignment, means there is nothing to reload yet.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        const int learnerId = chosenLearnerOrSay(learnerCombo, this);
        if (learnerId <= 0)
            return false;
        // A rider who holds another route is moved only on the user's word.
        return WelfareWidgets::saveAskingToReplace(this, QStringLiteral("Route Assignment Failed"),
            QStringLiteral("Move the rider to this route and stage?"),
            [&](PlaceHolding *holding, QString *error) {
                return DatabaseManager::instance().assignTransportRider(learnerId,
                    routeCombo->currentData().toInt(), tripCombo->currentText(), stageEdit->text().trimmed(),
                    error, holding);
            });
    });
    if (!saved)
        return;
    refreshTransport();
}

// Bills one route for the current term. The role, the routes, the user's consent and the clock are
// checked in that order, and nothing is posted until each has passed.
void CampusWelfarePage::onBillTransportRouteFees()
{
    // Billing posts invoices to the fee ledger: the fee desk's right, or a
    // transport role's, asked before anything else.
    const QString role = DatabaseManager::instance().currentUser().role;
    // Checked again although refreshTransport hides the button, because that visibility reflects
    // the role at the last refresh.
    if (!RoleAccess::canBillTransport(role)) {
        Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
        return;
    }
    if (transportRoutes.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Routes"),
            QStringLiteral("Create a bus route and assign learners first."));
        return;
    }
    // A copy of the route: the page may reload while the question is open.
    const TransportRouteRecord route
        = transportRoutes.at(std::max(0, currentRouteRow(transportRoutesTable, int(transportRoutes.size()))));
    // Names the route in the question. That matters when no row is current, since the first route
    // is then the one billed.
    const QString label = QStringLiteral("%1 (%2)").arg(route.routeName, route.vehicleReg);
    DatabaseManager &db = DatabaseManager::instance();
    // Read once, before the question, so the term and year the user agrees to are the ones billed.
    // Term 1 and the current calendar year are the fallbacks passed for settings that are absent.
    const QString term = db.setting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
    const QString year = db.setting(QStringLiteral("academic_year"), QString::number(Clock::today().year()));
    // Any answer other than Yes, closing the box included, ends here with nothing posted.
    if (Prompt::question(this, QStringLiteral("Bill School Transport Term Fees"),
            QStringLiteral(
                "Post transport fee invoices to fee accounts for unbilled riders on:\n%1\nTerm: %2 %3\n\n"
                "Already-billed riders for this term are skipped automatically.")
                .arg(label, term, year),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }

    if (!ClockDoubtQuestion::maySave(this))
        return;
    QString error;
    // The count and the error are read together: 0 with an error is a failed run, 0 without one
    // means nobody was left to bill, 5 with an error is a partial run, and 5 without one is
    // complete.
    const int posted = db.billTransportRoute(route.id, term, year, &error);
    // Comes before the messages and also after a failure, so the tables behind whichever message
    // follows are up to date.
    refreshTransport();
    // A run that failed or was refused is told as such, never as a route
    // with nothing left to bill.
    if (posted <= 0 && !error.isEmpty()) {
        Prompt::warning(this, QStringLiteral("Transport Not Billed"), error);
        return;
    }
    // The error case has already returned, so a zero here does mean there was nothing to bill.
    if (posted <= 0) {
        Prompt::information(this, QStringLiteral("No Pending Transport Bills"),
            QStringLiteral("All assigned riders on this route are already billed for this term."));
        return;
    }
    // The count fills %1 first, then term and year fill the other two places together: 12 invoices
    // give "Posted 12 transport fee invoice(s) for Term 2 2025."
    const QString done
        = QStringLiteral("Posted %1 transport fee invoice(s) for %2 %3.").arg(posted).arg(term, year);
    // Riders whose invoice failed are not billed: the run says so rather than
    // passing for complete.
    if (!error.isEmpty()) {
        Prompt::warning(
            this, QStringLiteral("Transport Billing Incomplete"), done + QStringLiteral("\n\n") + error);
        return;
    }
    Prompt::information(this, QStringLiteral("Transport Billing Complete"), done);
}

} // namespace orvanta
