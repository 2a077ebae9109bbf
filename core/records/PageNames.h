#pragma once

#include <QList>
#include <QString>

namespace orvanta {

// The places of the window a text may send the user to, each a group of the
// sidebar and, where it matters, one of the entries below it.
enum class PageTarget {
    FinanceAndFees,
    StaffAndClasses,
    StaffDirectory,
    TimetableAndDuties,
    PrintersAndDevices,
    ReceiptPrinters,
    AttendanceDevices,
    SettingsAndSystem,
    SchoolProfile,
    MessagingGateways,
    BackupAndClosing,
};

// The words a text uses to point to a page, exactly as the sidebar shows
// them: "Settings -> Gateways" named a page no one could find, since the
// sidebar calls it "SMS, Email & WhatsApp". Every such text takes its words
// from here, and the window's test holds these against the sidebar.
namespace PageNames {

// The sidebar group ("Settings & System").
QString group(PageTarget target);
// The entry under the group ("SMS, Email & WhatsApp"); empty for a group.
QString entry(PageTarget target);
// What a text says: "Settings & System \u203A SMS, Email & WhatsApp", or the
// group alone.
QString pointer(PageTarget target);
// Every target, for the tests.
QList<PageTarget> all();

} // namespace PageNames

} // namespace orvanta
