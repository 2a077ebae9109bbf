#pragma once

#include <QString>

namespace orvanta {

// A cell that a spreadsheet would run as a formula (it begins with "=" or
// "@", or with "+" or "-" followed by something other than a digit) gets a
// leading apostrophe, so the spreadsheet shows it as text. Negative and
// signed numbers ("-5", "+254...") stay as they are.
QString csvFormulaSafe(const QString &text);

// One quoted CSV text field: formula-safe, every double quote doubled, and
// the whole wrapped in double quotes ("" for an empty text).
QString csvQuote(const QString &text);

} // namespace orvanta
