#pragma once

class QWidget;

namespace orvanta {

// The application's button looks colour a button the same whether or not it
// can be pressed; on `page` a disabled push button looks disabled (greyed, in
// the theme's colours), so an action that waits for a selection shows it.
void showDisabledButtonsGreyed(QWidget *page);

} // namespace orvanta
