/*
 * Sets the attendance page's name and title; each register or tab request is only passed to
 * recordOperation() under its own name, switching no tab.
 */
#include "app/pages/AttendancePage.h"

namespace orvanta {

AttendancePage::AttendancePage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("AttendancePage"), QStringLiteral("Daily Attendance"), parent)
{ }

void AttendancePage::refreshRegister()
{
    recordOperation(QStringLiteral("refreshRegister"));
}

void AttendancePage::showRegisterTab()
{
    recordOperation(QStringLiteral("showRegisterTab"));
}

void AttendancePage::showGatePassTab()
{
    recordOperation(QStringLiteral("showGatePassTab"));
}

} // namespace orvanta
