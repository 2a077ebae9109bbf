#include "app/pages/common/ReplaceOpenSchool.h"

#include "core/database/SchoolReplacement.h"
#include "core/ui/BusyNotice.h"

namespace orvanta {

bool replaceOpenSchool(QWidget *parent, const std::function<bool(QString *error)> &replace, QString *error)
{
    // A second press (a button, a file handed over) while one runs would
    // start on a school half replaced.
    const QString underWay = SchoolReplacement::beginFailure();
    if (!underWay.isEmpty()) {
        if (error)
            *error = underWay;
        return false;
    }
    const BusyNotice busy(parent);
    return replace(error);
}

} // namespace orvanta
