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

// The curricula by name, joined with ", ".
QString curriculumNames(const QStringList &ids);

} // namespace orvanta
