#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace orvanta {

// One way to write dates, numbers and counts on screen. Records keep ISO dates
// ("2026-12-14"); people read "14 Dec 2026" on every page. Documents keep the
// forms their own layouts give.

// "14 Dec 2026"; empty for an invalid date.
QString displayDate(const QDate &date);
// A stored ISO date ("2026-12-14", or a timestamp that starts with one) as
// displayDate writes it; any other text is returned as it is, so a value
// typed in another form is still shown rather than lost.
QString displayDate(const QString &storedDate);
// "14 Dec 2026, 08:05".
QString displayDateTime(const QDateTime &moment);
// A stored month ("2026-12") as "Dec 2026"; any other text as it is.
QString displayMonth(const QString &storedMonth);
// "200,000": grouped with the separators of the default locale.
QString displayNumber(qint64 value);
// "1 learner", "5,000 learners": the count grouped, the noun agreeing with it.
QString displayCount(qint64 count, const QString &singular, const QString &plural);

// Whether a character only steers the direction of the text around it (the
// embeddings, overrides and isolates, and the left-to-right, right-to-left
// and Arabic letter marks). In a printed value one would make "evil" print
// as "live", or pull the text after the value along with it.
bool isBidiControl(QChar c);
// The text without those characters: what every printed value is drawn
// from.
QString withoutBidiControls(const QString &text);

} // namespace orvanta
