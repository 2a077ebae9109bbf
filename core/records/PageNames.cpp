/*
 * Turns a page target into the words that the sidebar shows for it. A single table holds the group
 * and entry texts; namesOf finds the row, group and entry each read one column, and pointer joins
 * the two.
 */
#include "core/records/PageNames.h"

namespace orvanta::PageNames {

namespace {

struct Names
{
    PageTarget target;
    const char16_t *group;
    const char16_t *entry;
};

// Each PageTarget needs a row here, since namesOf has no answer for one without. A null entry
// marks the group itself, and rows of one group repeat its text letter for letter.
constexpr Names kNames[] = {
    {PageTarget::FinanceAndFees, u"Finance & Fees", nullptr},
    {PageTarget::StaffAndClasses, u"Staff & Classes", nullptr},
    {PageTarget::StaffDirectory, u"Staff & Classes", u"Staff Directory"},
    {PageTarget::TimetableAndDuties, u"Timetable & Duties", nullptr},
    {PageTarget::PrintersAndDevices, u"Printers & Devices", nullptr},
    {PageTarget::ReceiptPrinters, u"Printers & Devices", u"Receipt & Report Printers"},
    {PageTarget::AttendanceDevices, u"Printers & Devices", u"Attendance Devices & Sync"},
    {PageTarget::SettingsAndSystem, u"Settings & System", nullptr},
    {PageTarget::SchoolProfile, u"Settings & System", u"School Profile & Curricula"},
    {PageTarget::MessagingGateways, u"Settings & System", u"SMS, Email & WhatsApp"},
    {PageTarget::BackupAndClosing, u"Backup & Period Closing", nullptr},
};

const Names &namesOf(PageTarget target)
{
    for (const Names &names : kNames) {
        if (names.target == target)
            return names;
    }
    Q_UNREACHABLE();
    return kNames[0];
}

} // namespace

QString group(PageTarget target)
{
    return QString::fromUtf16(namesOf(target).group);
}

QString entry(PageTarget target)
{
    const char16_t *text = namesOf(target).entry;
    return text ? QString::fromUtf16(text) : QString();
}

QString pointer(PageTarget target)
{
    // An empty entry leaves out the separator too, so FinanceAndFees gives just "Finance & Fees".
    const QString under = entry(target);
    return under.isEmpty() ? group(target) : group(target) + QStringLiteral(" \u203A ") + under;
}

QList<PageTarget> all()
{
    QList<PageTarget> targets;
    for (const Names &names : kNames)
        targets.append(names.target);
    return targets;
}

} // namespace orvanta::PageNames
