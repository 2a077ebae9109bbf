#pragma once

#include <QDateTime>

class QDateTimeEdit;
class QWidget;

namespace orvanta {

// A box for a moment on the school's clock (a pass's departure, its
// return). A date-time box keeps the desk's own zone: given the school's
// 08:30 on a desk set to UTC it shows 05:30, and its reading is stored so.
// Every date-time box of the pages is made and read here, so what the user
// sees and what is stored is the school's wall time whatever the desk's
// zone (tst_clocktrust finds a box made anywhere else).
namespace SchoolTimeBox {

// A box showing `moment` as the school's clock shows it.
[[nodiscard]] QDateTimeEdit *create(const QDateTime &moment, QWidget *parent);

// The moment the box holds, on the school's clock; invalid when the
// school's clock never shows that wall time (the hour skipped the night its
// clocks go forward).
[[nodiscard]] QDateTime moment(const QDateTimeEdit *box);

} // namespace SchoolTimeBox

} // namespace orvanta
