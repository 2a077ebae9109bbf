// The dormitories tab: boarding houses, bed allocations and house points.
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/pages/welfare/WelfareWidgets.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "core/ui/LearnerPickerBox.h"
#include "core/ui/NumberEdit.h"
#include "core/ui/Prompt.h"
#include "core/ui/ShowStored.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace orvanta {

namespace {
const FormCensus::Entry censusDormitory("dormitory", FormCensus::Kind::Edits);
const FormCensus::Entry censusBed("bed assignment", FormCensus::Kind::Creates);
const FormCensus::Entry censusHousePoints("house points", FormCensus::Kind::Creates);
} // namespace

using namespace WelfareWidgets;

namespace {

// The house of the table's current row, or -1 when the row is no house.
int currentHouseRow(const QTableWidget *table, int houses)
{
    const int row = table->currentRow();
    return row >= 0 && row < houses ? row : -1;
}

} // namespace

void CampusWelfarePage::buildDormitoriesTab(QWidget *page)
{
    QWidget *root = tabRoot(page, "dormitoriesTab");
    auto *layout = static_cast<QVBoxLayout *>(root->layout());

    dormSummaryLabel = bannerLabel("dormSummaryLabel", root);
    layout->addWidget(dormSummaryLabel);

    QPushButton *addButton = AppTheme::lookButton(
        QStringLiteral("+ Add Dormitory / House"), QStringLiteral("PrimaryButton"), nullptr, root);
    QPushButton *editButton = AppTheme::lookButton(
        QStringLiteral("Edit Selected House"), QStringLiteral("editHouseButton"), "SecondaryButton", root);
    QPushButton *assignButton = AppTheme::lookButton(
        QStringLiteral("Assign Boarder to Bed"), QStringLiteral("assignBedButton"), "SecondaryButton", root);
    QPushButton *pointsButton = AppTheme::lookButton(
        QStringLiteral("Award House Points"), QStringLiteral("awardPointsButton"), "SecondaryButton", root);
    connect(addButton, &QPushButton::clicked, this, [this] { onSaveDormitory(false); });
    connect(editButton, &QPushButton::clicked, this, [this] { onSaveDormitory(true); });
    connect(assignButton, &QPushButton::clicked, this, &CampusWelfarePage::onAssignDormBed);
    connect(pointsButton, &QPushButton::clicked, this, &CampusWelfarePage::onAwardHousePoints);
    layout->addWidget(
        AppTheme::createFlowRow({addButton, editButton, assignButton, pointsButton}, root, 8, 8));
    m_welfareRowButtons.append({editButton, QStringLiteral("dormHousesTable")});

    dormSplitter = new QSplitter(Qt::Horizontal, root);
    dormSplitter->setObjectName(QStringLiteral("dormSplitter"));
    dormSplitter->setChildrenCollapsible(false);
    dormHousesTable = paneTable(QStringLiteral("Dormitories & Boarding Houses"),
        {QStringLiteral("Dorm / House"), QStringLiteral("Gender"), QStringLiteral("Matron / Housemaster"),
            QStringLiteral("Capacity"), QStringLiteral("Occupied"), QStringLiteral("Vacant"),
            QStringLiteral("House Points")},
        "dormHousesTable", dormSplitter);
    explainWhenEmpty(dormHousesTable,
        QStringLiteral("No boarding houses yet. Add the first with \u201c+ Add Dormitory / House\u201d."));
    // The house's name starts at a readable width and every figure column
    // fits its heading: a stretched first column would be squeezed to a
    // sliver in a narrow pane, and a stretched last one was cut to "House
    // Poi" there; the columns scroll instead.
    startColumnAt(dormHousesTable, 0, 130);
    dormHousesTable->horizontalHeader()->setStretchLastSection(false);
    // Names of matrons run long: the column starts at a readable width (the
    // cell's tool tip shows the whole name), so the figures beside it stay
    // in view.
    startColumnAt(dormHousesTable, 2, 150);
    dormAllocationsTable = paneTable(QStringLiteral("Boarder Cubicle & Bed Allocations"),
        {QStringLiteral("Adm No"), QStringLiteral("Learner Name"), QStringLiteral("Grade"),
            QStringLiteral("Dormitory"), QStringLiteral("Cubicle"), QStringLiteral("Bed No"),
            QStringLiteral("Assigned Date")},
        "dormAllocationsTable", dormSplitter);
    explainWhenEmpty(dormAllocationsTable,
        QStringLiteral("No boarder has a bed yet. Give one with \u201cAssign Boarder to Bed\u201d."));
    startColumnAt(dormAllocationsTable, 1, 145);
    dormSplitter->setStretchFactor(0, 5);
    dormSplitter->setStretchFactor(1, 6);
    layout->addWidget(dormSplitter, 1);

    connect(
        dormHousesTable, &QTableWidget::cellDoubleClicked, this, [this](int, int) { onSaveDormitory(true); });
}

void CampusWelfarePage::refreshDormitories()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A reload may move rows (a new house sorts in by name): the selection
    // follows its house, so an edit never lands on another one.
    const int row = currentHouseRow(dormHousesTable, int(dormHouses.size()));
    const int chosenHouse = row >= 0 ? dormHouses.at(row).id : 0;

    dormHouses = db.dormitories();
    dormAllocations = learnerScope().kept(db.dormAllocations());

    int capacity = 0;
    int occupied = 0;
    const QColor free = statusColour("#059669", "#34d399");
    const QColor full = statusColour("#dc2626", "#f87171");
    {
        const TableRefill refill(dormHousesTable, int(dormHouses.size()));
        for (int r = 0; r < dormHouses.size(); ++r) {
            const DormitoryRecord &house = dormHouses.at(r);
            const int vacant = std::max(0, house.bedCapacity - house.occupiedBeds);
            capacity += house.bedCapacity;
            occupied += house.occupiedBeds;
            dormHousesTable->setItem(r, 0, keyedCell(textCell(house.houseName), house.id));
            dormHousesTable->setItem(r, 1, textCell(house.gender));
            dormHousesTable->setItem(r, 2, textCell(house.matronPatron));
            dormHousesTable->setItem(r, 3, numberCell(QString::number(house.bedCapacity)));
            dormHousesTable->setItem(r, 4, numberCell(QString::number(house.occupiedBeds)));
            QTableWidgetItem *vacantItem = numberCell(QString::number(vacant));
            vacantItem->setForeground(vacant > 0 ? free : full);
            dormHousesTable->setItem(r, 5, vacantItem);
            dormHousesTable->setItem(r, 6, numberCell(QString::number(house.housePoints)));
        }
    }
    dormHousesTable->setCurrentItem(nullptr);
    for (int r = 0; chosenHouse > 0 && r < dormHouses.size(); ++r) {
        if (dormHouses.at(r).id == chosenHouse)
            dormHousesTable->selectRow(r);
    }

    {
        const TableRefill refill(dormAllocationsTable, int(dormAllocations.size()));
        for (int r = 0; r < dormAllocations.size(); ++r) {
            const DormAllocationRecord &bed = dormAllocations.at(r);
            dormAllocationsTable->setItem(r, 0, keyedCell(textCell(bed.admissionNo), bed.id));
            dormAllocationsTable->setItem(r, 1, textCell(bed.fullName));
            dormAllocationsTable->setItem(r, 2, textCell(bed.gradeLevel));
            dormAllocationsTable->setItem(r, 3, textCell(bed.houseName));
            dormAllocationsTable->setItem(r, 4, textCell(bed.cubicle));
            dormAllocationsTable->setItem(r, 5, textCell(bed.bedNo));
            dormAllocationsTable->setItem(r, 6, textCell(shownDate(bed.assignedAt)));
        }
    }

    // An over-full house lowers the figure of all houses together; the
    // figure itself never goes below 0.
    dormSummaryLabel->setText(
        QStringLiteral("Boarding Houses: %1   •   Total Bed Capacity: %2   •   Occupied Beds: %3   •   "
                       "Vacant Beds: %4")
            .arg(dormHouses.size())
            .arg(capacity)
            .arg(occupied)
            .arg(std::max(0, capacity - occupied)));
}

void CampusWelfarePage::onSaveDormitory(bool editSelected)
{
    // A copy: the page may reload while the dialog is open.
    DormitoryRecord working;
    if (editSelected) {
        const int row = currentHouseRow(dormHousesTable, int(dormHouses.size()));
        if (row < 0) {
            Prompt::information(
                this, QStringLiteral("Select House"), QStringLiteral("Select a dormitory row to edit."));
            return;
        }
        working = dormHouses.at(row);
    }

    const std::unique_ptr<QDialog> dialog(formDialog(censusDormitory,
        working.id < 1 ? QStringLiteral("Add Dormitory / Boarding House")
                       : QStringLiteral("Edit Dormitory / House"),
        "dormitoryDialog", 480, 380, 360, 280, this));
    QFormLayout *form = dialogForm(dialog.get());
    QLineEdit *nameEdit = formEdit("houseNameEdit", working.houseName,
        QStringLiteral("e.g. Mt. Kenya House / Kilimanjaro Dorm"), dialog.get());
    auto *genderCombo = new QComboBox(dialog.get());
    genderCombo->setObjectName(QStringLiteral("genderCombo"));
    genderCombo->addItems({QStringLiteral("Girls"), QStringLiteral("Boys"), QStringLiteral("Mixed")});
    // A gender the list does not hold is shown as stored, never as the
    // first choice: a form saved untouched writes what it shows.
    if (!working.gender.isEmpty() && genderCombo->findText(working.gender, Qt::MatchFixedString) < 0)
        genderCombo->addItem(working.gender);
    if (!working.gender.isEmpty())
        genderCombo->setCurrentIndex(
            std::max(0, genderCombo->findText(working.gender, Qt::MatchFixedString)));
    // Empty until typed: a house's beds are counted, never assumed.
    auto *capacityEdit = new NumberEdit(dialog.get());
    capacityEdit->setObjectName(QStringLiteral("bedCapacityEdit"));
    capacityEdit->setRange(1, 1000);
    capacityEdit->setDecimals(0);
    capacityEdit->setPlaceholderText(QStringLiteral("Number of beds"));
    // A house stored with more beds than the box offers (another desk, the
    // portal, an older version) is shown as stored, so a save of its matron
    // neither refuses nor clamps the beds.
    if (working.id >= 1 && working.bedCapacity >= 1)
        ShowStored::number(capacityEdit, working.bedCapacity);
    QLineEdit *matronEdit = formEdit("matronEdit", working.matronPatron,
        QStringLiteral("e.g. Mrs. Wanjiru Kamau / Mr. Otieno Ouma"), dialog.get());
    QLineEdit *notesEdit = formEdit(
        "notesEdit", working.notes, QStringLiteral("Wing / Block / Fire Exit notes"), dialog.get());
    form->addRow(QStringLiteral("House / Dormitory Name *:"), nameEdit);
    form->addRow(QStringLiteral("Gender Allocation:"), genderCombo);
    form->addRow(QStringLiteral("Bed Capacity *:"), capacityEdit);
    form->addRow(QStringLiteral("Matron / Housemaster:"), matronEdit);
    form->addRow(QStringLiteral("Wing / Notes:"), notesEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    const auto entered = [&] {
        DormitoryRecord house = working;
        house.houseName = nameEdit->text().trimmed();
        house.gender = genderCombo->currentText();
        house.bedCapacity = capacityEdit->hasValue() ? int(capacityEdit->value()) : working.bedCapacity;
        house.matronPatron = matronEdit->text().trimmed();
        house.notes = notesEdit->text().trimmed();
        return house;
    };
    // What the form gives back before the user touches it is no change of
    // the user's.
    FormRead<DormitoryRecord> asRead(working, entered());
    // A refused form opens again with what the user typed.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        if (nameEdit->text().trimmed().isEmpty()) {
            Prompt::warning(
                this, QStringLiteral("Validation"), QStringLiteral("Dormitory name is required."));
            return false;
        }
        if (!capacityEdit->hasValue() || !capacityEdit->isAcceptable()) {
            Prompt::warning(this, QStringLiteral("Validation"),
                QStringLiteral("Enter the number of beds (1 - %1).").arg(qRound(capacityEdit->maximum())));
            return false;
        }
        QString error;
        if (!DatabaseManager::instance().saveDormitoryEdit(entered(), asRead, &error)) {
            Prompt::warning(this, QStringLiteral("Save Failed"), error);
            return false;
        }
        return true;
    });
    if (!saved)
        return;
    refreshDormitories();
}

void CampusWelfarePage::onAssignDormBed()
{
    if (dormHouses.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Dormitories"),
            QStringLiteral("Add a dormitory / boarding house first."));
        return;
    }
    const QList<StudentRecord> learners = activeLearners();
    if (learners.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Learners"),
            QStringLiteral("Enroll students before assigning boarding beds."));
        return;
    }

    const std::unique_ptr<QDialog> dialog(formDialog(censusBed,
        QStringLiteral("Assign Boarder to Cubicle & Bed"), "assignBedDialog", 500, 360, 380, 280, this));
    QFormLayout *form = dialogForm(dialog.get());
    auto *learnerCombo = new LearnerPickerBox(dialog.get());
    learnerCombo->setObjectName(QStringLiteral("learnerCombo"));
    learnerCombo->setLearners(learners, [](const StudentRecord &learner) {
        return QStringLiteral("%1 (%2) — %3 [%4]")
            .arg(learner.fullName, learner.admissionNo, learner.gradeLevel, learner.boardingStatus);
    });
    auto *houseCombo = new QComboBox(dialog.get());
    houseCombo->setObjectName(QStringLiteral("houseCombo"));
    for (const DormitoryRecord &house : std::as_const(dormHouses))
        houseCombo->addItem(QStringLiteral("%1 (%2/%3 beds used)")
                                .arg(house.houseName, QString::number(house.occupiedBeds),
                                    QString::number(house.bedCapacity)),
            house.id);
    houseCombo->setCurrentIndex(std::max(0, currentHouseRow(dormHousesTable, int(dormHouses.size()))));
    QLineEdit *cubicleEdit = formEdit("cubicleEdit", QString(), QStringLiteral("e.g. Cube A"), dialog.get());
    QLineEdit *bedEdit = formEdit("bedNoEdit", QString(), QStringLiteral("e.g. Bed B-04"), dialog.get());
    form->addRow(QStringLiteral("Learner:"), learnerCombo);
    form->addRow(QStringLiteral("Dormitory / House:"), houseCombo);
    form->addRow(QStringLiteral("Cubicle / Wing:"), cubicleEdit);
    form->addRow(QStringLiteral("Bed Number *:"), bedEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // The pickers hold the ids: what the user chose, whatever reloaded meanwhile.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        const int learnerId = chosenLearnerOrSay(learnerCombo, this);
        if (learnerId <= 0)
            return false;
        // A house that cannot take the learner is said first: offering to
        // record a boarder for a bed that is then refused anyway misleads.
        const QString refusal
            = DatabaseManager::instance().dormBedGenderRefusal(learnerId, houseCombo->currentData().toInt());
        if (!refusal.isEmpty()) {
            Prompt::warning(this, QStringLiteral("Bed Assignment Failed"), refusal);
            return false;
        }
        // A day scholar gets a bed only as a boarder: the form offers to
        // record the change in the same save rather than refuse outright.
        auto boarding = DatabaseManager::BedBoarding::AsRecorded;
        const auto chosen = std::find_if(learners.cbegin(), learners.cend(),
            [learnerId](const StudentRecord &learner) { return learner.id == learnerId; });
        if (chosen != learners.cend()
            && !chosen->boardingStatus.contains(QStringLiteral("board"), Qt::CaseInsensitive)) {
            if (Prompt::question(this, QStringLiteral("Day Scholar"),
                    QStringLiteral(
                        "%1 is recorded as a day scholar. Record the learner as a boarder and give "
                        "this bed?")
                        .arg(chosen->fullName))
                != QMessageBox::Yes)
                return false;
            boarding = DatabaseManager::BedBoarding::RecordAsBoarder;
        }
        // A learner who holds another bed is moved only on the user's word.
        return WelfareWidgets::saveAskingToReplace(this, QStringLiteral("Bed Assignment Failed"),
            QStringLiteral("Move the learner to this bed?"), [&](PlaceHolding *holding, QString *error) {
                return DatabaseManager::instance().assignDormBed(learnerId, houseCombo->currentData().toInt(),
                    cubicleEdit->text().trimmed(), bedEdit->text().trimmed(), boarding, error, holding);
            });
    });
    if (!saved)
        return;
    refreshDormitories();
}

void CampusWelfarePage::onAwardHousePoints()
{
    if (dormHouses.isEmpty()) {
        Prompt::information(this, QStringLiteral("No Dormitories"),
            QStringLiteral("Add a dormitory / boarding house first."));
        return;
    }

    const std::unique_ptr<QDialog> dialog(
        formDialog(censusHousePoints, QStringLiteral("Award Inter-House Competition Points"),
            "housePointsDialog", 440, 260, 340, 220, this));
    QFormLayout *form = dialogForm(dialog.get());
    auto *houseCombo = new QComboBox(dialog.get());
    houseCombo->setObjectName(QStringLiteral("houseCombo"));
    for (const DormitoryRecord &house : std::as_const(dormHouses))
        houseCombo->addItem(
            QStringLiteral("%1 (%2 pts)").arg(house.houseName, QString::number(house.housePoints)), house.id);
    houseCombo->setCurrentIndex(std::max(0, currentHouseRow(dormHousesTable, int(dormHouses.size()))));
    auto *pointsSpin = new QSpinBox(dialog.get());
    pointsSpin->setObjectName(QStringLiteral("pointsSpin"));
    pointsSpin->setRange(-500, 1000);
    pointsSpin->setValue(10);
    QLineEdit *reasonEdit = formEdit("reasonEdit", QString(),
        QStringLiteral("e.g. Best Dorm Cleanliness Inspection / Inter-House Athletics"), dialog.get());
    form->addRow(QStringLiteral("House / Dormitory:"), houseCombo);
    form->addRow(QStringLiteral("Points (+/-):"), pointsSpin);
    form->addRow(QStringLiteral("Reason:"), reasonEdit);
    form->addRow(saveCancelButtons(dialog.get()));
    // A refused form opens again with what the user typed.
    const bool saved = execUntilSaved(dialog.get(), [&] {
        QString error;
        if (!DatabaseManager::instance().addHousePoints(houseCombo->currentData().toInt(),
                pointsSpin->value(), reasonEdit->text().trimmed(), &error)) {
            // The store knows the house by its number only: the form names
            // the house it showed (one removed meanwhile is "not found").
            Prompt::warning(this, QStringLiteral("Update Failed"),
                QStringLiteral("%1: %2").arg(houseCombo->currentText(), error));
            return false;
        }
        return true;
    });
    if (!saved)
        return;
    refreshDormitories();
}

} // namespace orvanta
