#pragma once

#include <QString>
#include <QStringList>

namespace orvanta {

// A school's regional choice: the display language, the fee currency with
// its symbol, and the curricula it runs (identifiers, primary first).
struct RegionalChoice
{
    QString language;
    QString currency;
    QString symbol;
    QStringList curricula;

    // As the localisation service and the curriculum catalogue hold it now.
    static RegionalChoice current();
};

// What one save changed of the regional choice, a phrase for each member
// that changed ("language en to sw", "currency KES (KSh) to USD ($)",
// "curricula Kenyan CBC to Kenyan CBC, Kenyan 8-4-4"), for the activity-log
// entry of every form that writes it; empty when nothing changed.
QStringList regionalChanges(const RegionalChoice &before, const RegionalChoice &after);

// The same changes as a person reads them in a confirmation, one line each
// ("Display language: English (UK/US) to Kiswahili (Swahili)"); empty when
// nothing changed.
QStringList regionalChangeLines(const RegionalChoice &before, const RegionalChoice &after);

// The opening of a box that confirms a save: `heading` and the changes, one
// bulleted line each, or `nothingChanged` when there are none. A box never
// says that a setting was updated when it was not.
[[nodiscard]] QString appliedChangesText(
    const QString &heading, const QStringList &changes, const QString &nothingChanged);

// The curricula by name, joined with ", ".
QString curriculumNames(const QStringList &ids);

} // namespace orvanta
