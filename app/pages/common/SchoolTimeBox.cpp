#include "app/pages/common/SchoolTimeBox.h"

#include "core/platform/Clock.h"

#include <QDateTimeEdit>

namespace orvanta {

namespace SchoolTimeBox {

QDateTimeEdit *create(const QDateTime &moment, QWidget *parent)
{
    // The box holds the school's wall time as a reading of UTC, a zone
    // with no hour skipped or read twice: nothing converts it to the desk's.
    auto *box = new QDateTimeEdit(parent);
    box->setTimeSpec(Qt::UTC);
    const QDateTime wall = Clock::atSchool(moment);
    box->setDateTime(QDateTime(wall.date(), wall.time(), Qt::UTC));
    return box;
}

QDateTime moment(const QDateTimeEdit *box)
{
    const QDateTime shown = box->dateTime();
    return Clock::atSchool(shown.date(), shown.time());
}

} // namespace SchoolTimeBox

} // namespace orvanta
