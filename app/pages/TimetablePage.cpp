/*
 * Hands its name and title to the placeholder base. A refresh or a request for a tab only passes
 * that method's name to recordOperation; no tab is switched.
 */
#include "app/pages/TimetablePage.h"

namespace orvanta {

TimetablePage::TimetablePage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("TimetablePage"), QStringLiteral("Timetable & Duties"), parent)
{ }

void TimetablePage::refreshAll()
{
    recordOperation(QStringLiteral("refreshAll"));
}

void TimetablePage::showTimetableTab()
{
    recordOperation(QStringLiteral("showTimetableTab"));
}

void TimetablePage::showDutyRosterTab()
{
    recordOperation(QStringLiteral("showDutyRosterTab"));
}

} // namespace orvanta
