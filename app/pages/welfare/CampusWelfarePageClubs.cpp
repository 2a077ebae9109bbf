// The clubs tab: clubs and sports teams with their members, and beside them
// the school's fixed asset register.
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/RoleAccess.h"
#include "app/pages/welfare/WelfareWidgets.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/PlainMessage.h"
#include "core/ui/Prompt.h"

#include <QComboBox>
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

#include <memory>

namespace orvanta {

namespace {
// Builds the clubs and assets tab, fills its three tables, and handles adding a club, enrolling a
// learner, registering an asset and deleting one. Data reaches the screen through
// refreshClubsAndAssets, which the handlers call after a successful save and after an attempted
// delete. Of the three lists it reads, the page keeps clubs, which the enrolment form offers as
// choices; memberships and assets remain as table cells. An asset's id therefore travels in its
// tag cell from the refresh to onDeleteAsset. buildClubsAndAssetsTab must run first, since the
// refresh and the delete use its tables.
const FormCensus::Entry censusClub("club", FormCensus::Kind::Creates);
const FormCensus::Entry censusClubMember("club member", FormCensus::Kind::Creates);
const FormCensus::Entry censusAsset("school asset", FormCensus::Kind::Creates);
} // namespace

using namespace WelfareWidgets;

namespace {

// The largest purchase value the register takes.
constexpr double kMaxAssetValue = 500000000.0;

// Makes a combo box that starts on the first choice, as Qt selects the first item added to an
// empty one. The callers here save the visible text and not an index, so rewording a choice
// changes what new records hold.
QComboBox *fixedChoices(const char *objectName, const QStringList &choices, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->addItems(choices);
    return combo;
}

} // namespace

// The left pane stacks the clubs above their members and the right pane holds the asset register.
// The tables start empty, and refreshClubsAndAssets later fills them and decides whether the
// delete button shows.
void CampusWelfarePage::buildClubsAndAssetsTab(QWidget *page)
{
    QWidget *root = tabRoot(page, "clubsAndAssetsTab");
    auto *layout = static_cast<QVBoxLayout *>(root->layout());

    clubsSummaryLabel = bannerLabel("clubsSummaryLabel", root);
    layout->addWidget(clubsSummaryLabel);

    QPushButton *clubButton = AppTheme::lookButton(
        QStringLiteral("+ Add Club / Sports Team"), QStringLiteral("PrimaryButton"), nullptr, root);
    QPushButton *enrolButton = AppTheme::lookButton(QStringLiteral("Assign Learner to Club"),
        QStringLiteral("assignClubMemberButton"), "SecondaryButton", root);
    QPushButton *assetButton = AppTheme::lookButton(
        QStringLiteral("+ Register BOM Asset"), QStringLiteral("SuccessButton"), nullptr, root);
    // The name deleteAssetButton is how refreshClubsAndAssets finds this button. If the two
    // spellings differed, the lookup would return null and the button would stay visible to every
    // role.
    QPushButton *deleteButton = AppTheme::lookButton(
        QStringLiteral("Delete Asset"), QStringLiteral("deleteAssetButton"), "DangerButton", root);
    connect(clubButton, &QPushButton::clicked, this, &CampusWelfarePage::onSaveClub);
    connect(enrolButton, &QPushButton::clicked, this, &CampusWelfarePage::onEnrollClubMember);
    connect(assetButton, &QPushButton::clicked, this, &CampusWelfarePage::onSaveAsset);
    connect(deleteButton, &QPushButton::clicked, this, &CampusWelfarePage::onDeleteAsset);
    // Deleting is the one action here that works on a chosen row; the other three buttons open
    // forms that need none.
    m_welfareRowButtons.append({deleteButton, QStringLiteral("assetsTable")});
    layout->addWidget(
        AppTheme::createFlowRow({clubButton, enrolButton, assetButton, deleteButton}, root, 8, 8));

    clubsSplitter = new QSplitter(Qt::Horizontal, root);
    clubsSplitter->setObjectName(QStringLiteral("clubsSplitter"));
    clubsSplitter->setChildrenCollapsible(false);

    auto *clubPane = new QWidget(clubsSplitter);
    auto *clubLayout = new QVBoxLayout(clubPane);
    // Four pixels on this pane's right and four on the asset pane's left leave a gap on both sides
    // of the splitter handle, while the outer edges stay flush with the rest of the tab.
    clubLayout->setContentsMargins(0, 0, 4, 0);
    clubLayout->setSpacing(6);
    clubLayout->addWidget(
        paneTitle(QStringLiteral("Co-Curricular Clubs, Sports & Music/Drama Patrons"), clubPane));
    clubsTable
        = registerTable({QStringLiteral("Club / Team"), QStringLiteral("Category"), QStringLiteral("Patron"),
                            QStringLiteral("Schedule"), QStringLiteral("Members")},
            "clubsTable", clubPane);
    explainWhenEmpty(clubsTable,
        QStringLiteral("No clubs or teams yet. Add the first with \u201c+ Add Club / Sports Team\u201d."));
    // The club name takes the width the other columns leave, so the table fills its pane.
    clubsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Both tables in this pane get a stretch of 1 and so share its spare height evenly, while the
    // titles keep their own height.
    clubLayout->addWidget(clubsTable, 1);
    clubLayout->addWidget(paneTitle(QStringLiteral("Registered Club / Squad Members"), clubPane));
    clubMembersTable = registerTable({QStringLiteral("Club"), QStringLiteral("Learner"),
                                         QStringLiteral("Role"), QStringLiteral("Achievement")},
        "clubMembersTable", clubPane);
    explainWhenEmpty(clubMembersTable,
        QStringLiteral("No club members yet. Add one with \u201cAssign Learner to Club\u201d."));
    // Cells are selected one at a time here, not as whole rows. No action on this tab works on a
    // chosen membership, so nothing depends on a row being marked.
    clubMembersTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    clubMembersTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    clubLayout->addWidget(clubMembersTable, 1);
    // Added before the asset pane, which makes this pane 0 and the other pane 1 for the stretch
    // factors below. Swapping the two calls would swap the factors as well.
    clubsSplitter->addWidget(clubPane);

    auto *assetPane = new QWidget(clubsSplitter);
    auto *assetLayout = new QVBoxLayout(assetPane);
    assetLayout->setContentsMargins(4, 0, 0, 0);
    assetLayout->setSpacing(6);
    assetLayout->addWidget(paneTitle(QStringLiteral("BOM Fixed Assets & Equipment Register"), assetPane));
    assetsTable
        = registerTable({QStringLiteral("Asset Tag"), QStringLiteral("Asset Name"),
                            QStringLiteral("Category"), QStringLiteral("Location"), QStringLiteral("Value"),
                            QStringLiteral("Condition"), QStringLiteral("Custodian")},
            "assetsTable", assetPane);
    explainWhenEmpty(assetsTable,
        QStringLiteral("No assets registered yet. Add the first with \u201c+ Register BOM Asset\u201d."));
    assetsTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    assetLayout->addWidget(assetsTable, 1);
    clubsSplitter->addWidget(assetPane);
    // Leans towards the asset register, whose seven columns need more room than the five of the
    // clubs table.
    clubsSplitter->setStretchFactor(0, 4);
    clubsSplitter->setStretchFactor(1, 5);
    layout->addWidget(clubsSplitter, 1);
}

// Reads clubs, memberships and assets, rebuilds the three tables and writes the banner from the
// same results, so the figures and the rows agree on what was read.
void CampusWelfarePage::refreshClubsAndAssets()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Removal is offered only to the roles that may take an asset off the books.
    if (auto *remove = findChild<QPushButton *>(QStringLiteral("deleteAssetButton")))
        remove->setVisible(RoleAccess::canDeleteSchoolAssets(db.currentUser().role));
    // The list is replaced and its table refilled within the same call, which keeps a club's row
    // equal to its place in the list.
    clubs = db.clubs();
    // Memberships are cut down to the learners the user may see; clubs and assets are not.
    const QList<ClubMembershipRecord> members = learnerScope().kept(db.clubMemberships(0, 0));
    const QList<SchoolAssetRecord> assets = db.schoolAssets(QString());

    {
        const TableRefill refill(clubsTable, int(clubs.size()));
        for (int r = 0; r < clubs.size(); ++r) {
            const CocurricularClubRecord &club = clubs.at(r);
            clubsTable->setItem(r, 0, keyedCell(textCell(club.clubName), club.id));
            clubsTable->setItem(r, 1, textCell(club.category));
            clubsTable->setItem(r, 2, textCell(club.patronName));
            clubsTable->setItem(r, 3, textCell(club.meetingDay));
            // This count comes with the club and is not taken from the rows of the members table.
            // For a teacher, a club showing 20 members may have just 3 of them listed below.
            clubsTable->setItem(r, 4, numberCell(QString::number(club.memberCount)));
        }
    }
    {
        const TableRefill refill(clubMembersTable, int(members.size()));
        for (int r = 0; r < members.size(); ++r) {
            const ClubMembershipRecord &member = members.at(r);
            clubMembersTable->setItem(r, 0, keyedCell(textCell(member.clubName), member.id));
            // The grade stands beside the name because this table has no column of its own for it.
            clubMembersTable->setItem(
                r, 1, textCell(QStringLiteral("%1 (%2)").arg(member.fullName, member.gradeLevel)));
            clubMembersTable->setItem(r, 2, textCell(member.roleInClub));
            clubMembersTable->setItem(r, 3, textCell(member.achievement));
        }
    }
    const LocalizationManager *money = LocalizationManager::instance();
    double total = 0.0;
    {
        const TableRefill refill(assetsTable, int(assets.size()));
        for (int r = 0; r < assets.size(); ++r) {
            const SchoolAssetRecord &asset = assets.at(r);
            // Adds the stored amounts, not the formatted cells, and formats the sum once at the
            // end: 25000 and 1500.50 make 26500.50.
            total += asset.purchaseValue;
            QTableWidgetItem *tag = textCell(asset.assetTag);
            // onDeleteAsset reads the id back from this role in column 0, so the column and the
            // role have to stay the same in both places. The asset list is dropped when this
            // method ends, which leaves this cell as the link from a row to its record.
            tag->setData(Qt::UserRole, asset.id);
            assetsTable->setItem(r, 0, tag);
            assetsTable->setItem(r, 1, textCell(asset.assetName));
            assetsTable->setItem(r, 2, textCell(asset.category));
            assetsTable->setItem(r, 3, textCell(asset.location));
            assetsTable->setItem(r, 4, numberCell(money->formatMoney(asset.purchaseValue)));
            assetsTable->setItem(r, 5, textCell(asset.conditionStatus));
            assetsTable->setItem(r, 6, textCell(asset.custodian));
        }
    }
    // The membership figure is the count after the cut to the user's learners, so a teacher and an
    // administrator can see different numbers here while the clubs, the assets and the valuation
    // are the same for both.
    clubsSummaryLabel->setText(
        QStringLiteral("Active Clubs & Teams: %1 (%2 Learner Memberships)  •  BOM Registered "
                       "Assets: %3  •  Total Asset Valuation: %4")
            .arg(clubs.size())
            .arg(members.size())
            .arg(assets.size())
            .arg(money->formatMoney(total)));
}

// Adds a club; the form always starts from an empty record and has no mode for editing. It does no
// checking of its own: when saveClub returns false its message is shown and the attempt counts as
// not saved.
void CampusWelfarePage::onSaveClub()
{
    const std::unique_ptr<QDialog> dialog(formDialog(censusClub,
        QStringLiteral("Add Co-Curricular Club / Sports Team"), "clubDialog", 460, 290, 380, 240, this));
    QFormLayout *form = dialogForm(dialog.get());
    QLineEdit *nameEdit
        = formEdit("clubNameEdit", QString(), QStringLiteral("e.g. Debate & Journalism Club"), dialog.get());
    QComboBox *categoryCombo = fixedChoices("clubCategoryCombo",
        {QStringLiteral("Academic Club"), QStringLiteral("Games & Sports"), QStringLiteral("Music & Drama"),
            QStringLiteral("Scouting & Community")},
        dialog.get());
    QLineEdit *patronEdit
        = formEdit("patronEdit", QString(), QStringLiteral("Staff patron / coach name"), dialog.get());
    // This is a real starting value, not a hint: left untouched, "Thursday 3:45 PM" is saved as
    // the schedule. The patron field above shows a hint, so leaving that one alone saves empty
    // text.
    QLineEdit *scheduleEdit
        = formEdit("scheduleEdit", QStringLiteral("Thursday 3:45 PM"), QString(), dialog.get());
    form->addRow(QStringLiteral("Club / Team Name *:"), nameEdit);
    form->addRow(QStringLiteral("Category:"), categoryCombo);
    form->addRow(QStringLiteral("Patron / Coach:"), patronEdit);
    form->addRow(QStringLiteral("Meeting Schedule:"), scheduleEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // A refused form opens again with what the user typed.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        // Built anew on each attempt, so a second try carries the corrected fields and nothing
        // from the refused one.
        CocurricularClubRecord club;
        club.clubName = nameEdit->text().trimmed();
        club.category = categoryCombo->currentText();
        club.patronName = patronEdit->text().trimmed();
        club.meetingDay = scheduleEdit->text().trimmed();
        QString error;
        if (!DatabaseManager::instance().saveClub(club, &error)) {
            Prompt::warning(this, QStringLiteral("Save Failed"), error);
            return false;
        }
        return true;
    });
    if (!saved)
        return;
    refreshClubsAndAssets();
}

// Puts a learner into a club with a role and an achievement. It needs a club from the last refresh
// and an active learner, and opens no form without both.
void CampusWelfarePage::onEnrollClubMember()
{
    if (clubs.isEmpty()) {
        Prompt::information(
            this, QStringLiteral("Co-Curricular"), QStringLiteral("Create a club or sports team first."));
        return;
    }
    const QList<StudentRecord> learners = activeLearners();
    if (learners.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Learners"), QStringLiteral("Enroll learners first."));
        return;
    }

    const std::unique_ptr<QDialog> dialog(
        formDialog(censusClubMember, QStringLiteral("Assign Learner to Club / Sports Squad"),
            "clubMemberDialog", 460, 290, 380, 240, this));
    QFormLayout *form = dialogForm(dialog.get());
    auto *learnerCombo = new LearnerPickerBox(dialog.get());
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    // The admission number in the label tells apart learners who share a name and a grade.
    learnerCombo->setLearners(learners, [](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2 - %3)").arg(learner.fullName, learner.admissionNo, learner.gradeLevel);
    });
    // The clubs of the last refresh, copied into the picker's items: a reload
    // meanwhile changes nothing chosen.
    auto *clubCombo = new QComboBox(dialog.get());
    clubCombo->setObjectName(QStringLiteral("clubCombo"));
    for (const CocurricularClubRecord &club : std::as_const(clubs))
        clubCombo->addItem(QStringLiteral("%1 [%2]").arg(club.clubName, club.category), club.id);
    QComboBox *roleCombo = fixedChoices("clubRoleCombo",
        {QStringLiteral("Member"), QStringLiteral("Captain"), QStringLiteral("Chairperson"),
            QStringLiteral("Secretary"), QStringLiteral("Choir Soloist")},
        dialog.get());
    // Makes the listed roles suggestions: the user may type another, such as Treasurer, and it is
    // saved as typed. That is why the role is trimmed on saving, while the fixed choices in the
    // other forms are taken as they are.
    roleCombo->setEditable(true);
    QLineEdit *achievementEdit
        = formEdit("achievementEdit", QStringLiteral("Active"), QString(), dialog.get());
    form->addRow(QStringLiteral("Learner *:"), learnerCombo);
    form->addRow(QStringLiteral("Club / Team *:"), clubCombo);
    form->addRow(QStringLiteral("Role:"), roleCombo);
    form->addRow(QStringLiteral("Achievement / Award:"), achievementEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // A refused form opens again with what the user typed.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        // An id of zero or less means no learner was settled on, and the attempt stops before the
        // database is asked.
        const int learnerId = chosenLearnerOrSay(learnerCombo, this);
        if (learnerId <= 0)
            return false;
        // A membership of the term with another role or achievement is
        // replaced only on the user's word.
        return WelfareWidgets::saveAskingToReplace(this, QStringLiteral("Enroll Failed"),
            QStringLiteral("Replace that role and achievement with these?"),
            [&](PlaceHolding *holding, QString *error) {
                // The club is passed by the id held in its item, not by its place in the picker or
                // in clubs. The fields are read when the callback runs, so the values sent are
                // those on the form at that moment.
                return DatabaseManager::instance().addClubMember(learnerId, clubCombo->currentData().toInt(),
                    roleCombo->currentText().trimmed(), achievementEdit->text().trimmed(), error, holding);
            });
    });
    if (!saved)
        return;
    refreshClubsAndAssets();
}

// Registers a new asset; like the club form it has no mode for editing. A successful save reloads
// the tab, which brings the new value into the banner's total.
void CampusWelfarePage::onSaveAsset()
{
    const std::unique_ptr<QDialog> dialog(formDialog(
        censusAsset, QStringLiteral("Register BOM School Asset"), "assetDialog", 500, 420, 400, 320, this));
    QFormLayout *form = dialogForm(dialog.get());
    // A blank tag is not refused in this method: it is handed on as empty text, in line with what
    // the hint tells the user.
    QLineEdit *tagEdit = formEdit(
        "assetTagEdit", QString(), QStringLiteral("Auto-generated if blank e.g. BOM-LAB-022"), dialog.get());
    QLineEdit *nameEdit = formEdit("assetNameEdit", QString(),
        QStringLiteral("e.g. HP LaserJet Pro Printer / Bus / Lab Microscope"), dialog.get());
    QComboBox *categoryCombo = fixedChoices("assetCategoryCombo",
        {QStringLiteral("ICT & Tablets"), QStringLiteral("Lab Equipment"), QStringLiteral("Furniture"),
            QStringLiteral("School Bus/Vehicle"), QStringLiteral("Sports Gear"),
            QStringLiteral("Buildings/Infra")},
        dialog.get());
    QLineEdit *serialEdit = formEdit("serialEdit", QString(), QString(), dialog.get());
    QLineEdit *locationEdit = formEdit("locationEdit", QString(), QString(), dialog.get());
    auto *valueSpin = new QDoubleSpinBox(dialog.get());
    valueSpin->setObjectName(QStringLiteral("purchaseValueSpin"));
    // Has to come before setValue, since the box would otherwise clamp 25000 to its default
    // maximum of 99.99. It also keeps out negative amounts, which would lower the valuation in the
    // banner.
    valueSpin->setRange(0, kMaxAssetValue);
    valueSpin->setDecimals(2);
    // Changes how the number is displayed and nothing else; value() still returns the plain
    // amount.
    valueSpin->setGroupSeparatorShown(true);
    // Saved as it stands if the user does not change it, and then counted in the total valuation.
    valueSpin->setValue(25000.0);
    QComboBox *conditionCombo = fixedChoices("conditionCombo",
        {QStringLiteral("Good"), QStringLiteral("Fair"), QStringLiteral("Needs Repair"),
            QStringLiteral("Condemned")},
        dialog.get());
    QLineEdit *custodianEdit = formEdit("custodianEdit", QString(), QString(), dialog.get());
    form->addRow(QStringLiteral("Asset Tag:"), tagEdit);
    form->addRow(QStringLiteral("Asset Name *:"), nameEdit);
    form->addRow(QStringLiteral("Category:"), categoryCombo);
    form->addRow(QStringLiteral("Serial / Reg No:"), serialEdit);
    form->addRow(QStringLiteral("Location / Room:"), locationEdit);
    form->addRow(QStringLiteral("Purchase Value:"), valueSpin);
    form->addRow(QStringLiteral("Condition:"), conditionCombo);
    form->addRow(QStringLiteral("Custodian:"), custodianEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // A refused form opens again with what the user typed.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        // Filled from the fields on every attempt. The id is left at the record's default, so no
        // existing asset is named for saving over.
        SchoolAssetRecord asset;
        asset.assetTag = tagEdit->text().trimmed();
        asset.assetName = nameEdit->text().trimmed();
        asset.category = categoryCombo->currentText();
        asset.serialOrRegNo = serialEdit->text().trimmed();
        asset.location = locationEdit->text().trimmed();
        asset.purchaseValue = valueSpin->value();
        asset.conditionStatus = conditionCombo->currentText();
        asset.custodian = custodianEdit->text().trimmed();
        QString error;
        if (!DatabaseManager::instance().saveSchoolAsset(asset, &error)) {
            Prompt::warning(this, QStringLiteral("Save Failed"), error);
            return false;
        }
        return true;
    });
    if (!saved)
        return;
    refreshClubsAndAssets();
}

// Deletes the asset of the current row after asking. The role is checked first, then the row, then
// the user's consent, and the deletion goes by the id taken from the row before the question
// opens.
void CampusWelfarePage::onDeleteAsset()
{
    // Removing an asset takes its value out of the school's books: asked
    // before anything else, whatever road reached the action.
    const QString role = DatabaseManager::instance().currentUser().role;
    // Hiding the button in refreshClubsAndAssets depends on the role at the last refresh, so the
    // right is checked again at the moment of use.
    if (!RoleAccess::canDeleteSchoolAssets(role)) {
        Prompt::warning(this, RoleAccess::accessRestrictedTitle(), RoleAccess::accessRestrictedText(role));
        return;
    }
    // currentRow is -1 when nothing is chosen, and item returns null for a cell that was not
    // filled. Both end up as a null tag and lead to the same request to select a row.
    const int row = assetsTable->currentRow();
    const QTableWidgetItem *tag = row >= 0 ? assetsTable->item(row, 0) : nullptr;
    if (!tag) {
        Prompt::information(
            this, QStringLiteral("Select Asset"), QStringLiteral("Select an asset row to delete."));
        return;
    }
    // The id is taken before the question: the table may be rebuilt while
    // it is open.
    const int assetId = tag->data(Qt::UserRole).toInt();
    // A cell without a stored id converts to 0, which names no record, so the method ends before
    // asking anything.
    if (assetId < 1)
        return;
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.parent = this;
    request.title = QStringLiteral("Delete Asset");
    // Named as the list shows it: the question says which record goes.
    const QTableWidgetItem *name = assetsTable->item(row, 1);
    // For example: "Remove the BOM asset record BOM-LAB-022 (Lab Microscope)?" Tag and name go in
    // through one arg call, so a percent sign followed by a digit in the tag is not taken for a
    // placeholder. A missing name cell leaves the brackets empty.
    request.text = plainMessage(QStringLiteral("Remove the BOM asset record %1 (%2)?")
                                    .arg(tag->text(), name ? name->text() : QString()));
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    // No is the default, so pressing Enter on the question keeps the record.
    request.defaultButton = QMessageBox::No;
    request.destructiveButton = QMessageBox::Yes;
    if (Prompt::ask(request) != QMessageBox::Yes)
        return;

    QString error;
    const bool deleted = DatabaseManager::instance().deleteSchoolAsset(assetId, &error);
    // Runs whether or not the deletion succeeded, and before the warning, so the table shows the
    // register as it now stands while the user reads why it failed. It also rebuilds the cells, so
    // tag and name must not be used after this point.
    refreshClubsAndAssets();
    if (!deleted)
        Prompt::warning(this, QStringLiteral("Delete Failed"), error);
}

} // namespace orvanta
