/*
 * Offers the choices needed to generate many class streams in one go and turns them into stream
 * names and a list of grades. The constructor fills the combo boxes with readable texts, each
 * carrying a code as its item data, and the accessors return those codes and the two numbers.
 * streamNames and gradesInBand work without the widgets but compare against the same codes, so a
 * code changed in a combo box has to change there too. Nothing here stores a stream: the work ends
 * at names, grades and numbers.
 */
#include "app/pages/staff/BatchStreamDialog.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/FormCensus.h"

#include <QComboBox>
#include <QGridLayout>
#include <QSpinBox>

namespace orvanta {

namespace {
const FormCensus::Entry censusBatchStreams("batch streams", FormCensus::Kind::Creates);
} // namespace

namespace {

// Built by a function because the base class needs the whole frame before the body of the dialog's
// constructor runs.
StaffFormDialog::Frame generatorFrame()
{
    StaffFormDialog::Frame frame;
    frame.windowTitle = QStringLiteral("Quick Batch Class & Stream Generator");
    frame.title = QStringLiteral("Batch Class & Stream Generator");
    frame.subtitle = QStringLiteral(
        "Instantly generate parallel streams across primary, JSS, and senior secondary wings.");
    frame.icon = 0xF19D;
    frame.saveText = QStringLiteral("Generate Streams");
    frame.saveIcon = 0xF067;
    frame.preferred = QSize(640, 520);
    frame.minimum = QSize(420, 340);
    return frame;
}

} // namespace

BatchStreamDialog::BatchStreamDialog(QWidget *parent)
    : StaffFormDialog(censusBatchStreams, generatorFrame(), parent)
{
    setObjectName(QStringLiteral("BatchStreamDialog"));
    QGridLayout *grid = addCard(QStringLiteral("Cohort Scope & Naming Scheme"));

    curriculumCombo = new QComboBox();
    curriculumCombo->setObjectName(QStringLiteral("curriculumCombo"));
    // The item data holds either this code or a curriculum id, so no curriculum may have
    // ALL_ACTIVE as its id.
    curriculumCombo->addItem(QStringLiteral("All Active School Curricula"), QStringLiteral("ALL_ACTIVE"));
    for (const CurriculumDefinition &curriculum : CurriculumCatalog::instance().allCurricula())
        curriculumCombo->addItem(
            QStringLiteral("%1  %2").arg(curriculum.flag, curriculum.name), curriculum.id);

    bandCombo = new QComboBox();
    bandCombo->setObjectName(QStringLiteral("bandCombo"));
    bandCombo->addItem(
        QStringLiteral("All Grade Levels of Selected Curricula"), QStringLiteral("ALL_GRADES"));
    bandCombo->addItem(
        QStringLiteral("Primary Wing Only (Grades 1\u20136 / Years 1\u20136)"), QStringLiteral("PRIMARY"));
    bandCombo->addItem(
        QStringLiteral("Junior / Middle Wing (Grades 7\u20139 / Years 7\u20139)"), QStringLiteral("JUNIOR"));
    bandCombo->addItem(
        QStringLiteral("Senior / Upper School (Grades 10\u201312 / Years 10\u201313 / Forms 1\u20134)"),
        QStringLiteral("SENIOR"));
    // Only the wings of the school's own levels are offered: a "Primary &
    // JSS" school has no senior wing to generate.
    const QString schoolType = DatabaseManager::instance().setting(QStringLiteral("school_type"));
    // Each wing is tested through one sample grade. The primary and all-grades items are not in
    // the list, so they stay whatever the school type.
    const QList<QPair<QString, QString>> wings = {{QStringLiteral("JUNIOR"), QStringLiteral("Grade 7 (JSS)")},
        {QStringLiteral("SENIOR"), QStringLiteral("Grade 10 (Senior)")}};
    for (const auto &[band, sample] : wings) {
        // The item is looked up by its code on each pass because a removal shifts the rest: once
        // JUNIOR at index 2 is gone, SENIOR moves from 3 to 2.
        if (!CurriculumCatalog::schoolTypeTeaches(schoolType, sample))
            bandCombo->removeItem(bandCombo->findData(band));
    }

    schemeCombo = new QComboBox();
    schemeCombo->setObjectName(QStringLiteral("schemeCombo"));
    schemeCombo->addItem(QStringLiteral("Alphabetical Letters (A, B, C, D)"), QStringLiteral("LETTERS"));
    schemeCombo->addItem(
        QStringLiteral("Compass Directions (East, West, North, South)"), QStringLiteral("COMPASS"));
    schemeCombo->addItem(QStringLiteral("Colors (Red, Blue, Green, Yellow)"), QStringLiteral("COLORS"));
    schemeCombo->addItem(QStringLiteral("Values / Virtues (Integrity, Excellence, Wisdom, Courage)"),
        QStringLiteral("VALUES"));
    schemeCombo->addItem(QStringLiteral("Precious Gems (Gold, Silver, Bronze)"), QStringLiteral("GEMS"));

    streamsSpin = new QSpinBox();
    streamsSpin->setObjectName(QStringLiteral("streamsSpin"));
    // The spin boxes hold their values within their ranges, so streamsPerGrade returns 1 to 6 and
    // capacity 10 to 100.
    streamsSpin->setRange(1, 6);
    streamsSpin->setValue(2);
    streamsSpin->setSuffix(QStringLiteral(" Streams"));
    capacitySpin = new QSpinBox();
    capacitySpin->setObjectName(QStringLiteral("capacitySpin"));
    capacitySpin->setRange(10, 100);
    capacitySpin->setValue(45);
    capacitySpin->setSuffix(QStringLiteral(" Desks"));

    placeField(grid, QStringLiteral("Curriculum Target"), curriculumCombo, true, 0, 0, 2);
    placeField(grid, QStringLiteral("Grade Levels Scope"), bandCombo, true, 1, 0, 2);
    placeField(grid, QStringLiteral("Stream Naming Convention"), schemeCombo, true, 2, 0);
    placeField(grid, QStringLiteral("Streams per Grade"), streamsSpin, true, 2, 1);
    placeField(grid, QStringLiteral("Standard Seating Capacity"), capacitySpin, true, 3, 0);
}

QString BatchStreamDialog::curriculumChoice() const
{
    return curriculumCombo->currentData().toString();
}

QString BatchStreamDialog::bandChoice() const
{
    return bandCombo->currentData().toString();
}

QString BatchStreamDialog::schemeChoice() const
{
    return schemeCombo->currentData().toString();
}

int BatchStreamDialog::streamsPerGrade() const
{
    return streamsSpin->value();
}

int BatchStreamDialog::capacity() const
{
    return capacitySpin->value();
}

// A scheme that matches no test gets the gem names, which is also how GEMS is served. The length
// of the list is the upper limit: COLORS with a count of 6 gives four names, so go by the size of
// the result, not by count.
QStringList BatchStreamDialog::streamNames(const QString &scheme, int count)
{
    QStringList names;
    if (scheme == QLatin1String("LETTERS"))
        names = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
            QStringLiteral("E"), QStringLiteral("F")};
    else if (scheme == QLatin1String("COMPASS"))
        names = {QStringLiteral("East"), QStringLiteral("West"), QStringLiteral("North"),
            QStringLiteral("South"), QStringLiteral("Central")};
    else if (scheme == QLatin1String("COLORS"))
        names = {
            QStringLiteral("Red"), QStringLiteral("Blue"), QStringLiteral("Green"), QStringLiteral("Yellow")};
    else if (scheme == QLatin1String("VALUES"))
        names = {QStringLiteral("Integrity"), QStringLiteral("Excellence"), QStringLiteral("Wisdom"),
            QStringLiteral("Courage")};
    else
        names = {QStringLiteral("Gold"), QStringLiteral("Silver"), QStringLiteral("Bronze"),
            QStringLiteral("Platinum")};
    // A negative length would make mid return the whole list, so the count is raised to 0 first:
    // -1 gives an empty list, and 2 with LETTERS gives A and B.
    return names.mid(0, qMax(0, count));
}

// Keeps the grades of one wing in their original order. A band that is none of the three wing
// codes, such as ALL_GRADES, returns the list unchanged.
QStringList BatchStreamDialog::gradesInBand(
    const QStringList &grades, const QString &band, const QString &curriculumId)
{
    using Wing = CurriculumCatalog::GradeWing;
    Wing wanted = Wing::Primary;
    if (band == QLatin1String("JUNIOR"))
        wanted = Wing::Junior;
    else if (band == QLatin1String("SENIOR"))
        wanted = Wing::Senior;
    else if (band != QLatin1String("PRIMARY"))
        return grades;
    // The wing comes from the curriculum's own levels, not from the digits
    // of a name: an 8-4-4 "Standard 8" is primary, an IB "MYP Grade 6" junior.
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    QStringList kept;
    for (const QString &grade : grades) {
        if (catalog.gradeWing(grade, curriculumId) == wanted)
            kept << grade;
    }
    // If no grade falls in the wing, the full list comes back instead of an empty one, so a
    // non-empty result does not prove a match. An empty input still gives an empty list.
    return kept.isEmpty() ? grades : kept;
}

} // namespace orvanta
