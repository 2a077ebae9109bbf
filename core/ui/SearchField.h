#pragma once

#include <functional>

class QLineEdit;
class QWidget;

namespace orvanta {

// A search waits for the typist: `apply` runs 250 ms after the last change of
// the field's text, so a surname typed letter by letter filters once. Enter
// applies at once. The timer belongs to the field.
void debounceSearch(QLineEdit *field, std::function<void()> apply);

// Ctrl+F anywhere on `page` puts the cursor in its search field with the text
// selected, ready for the next search.
void bindFindShortcut(QWidget *page, QLineEdit *field);

} // namespace orvanta
