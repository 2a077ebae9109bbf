#pragma once

#include <functional>

class QWidget;

namespace orvanta {

// While a page's own prompt waits for its answer (a question, a box, a
// form), the page is not reloaded under it: the answer acts on what the
// user saw (the register named in the question, the rows the user changed),
// so a reload asked meanwhile (a punch, a phone's posting, the window's
// refresh timer, a sync's end) waits until every prompt within the page is
// answered and the code that asked has returned to the event loop. Every
// road that reloads a page passes through here, and a reload puts back every
// choice the user made on the page (KeptChoice).
namespace PageReload {

// Runs `reload` now, unless a prompt within `page` is open: then it waits,
// as waitForAnswer says.
void request(QWidget *page, const void *key, std::function<void()> reload);

// False (nothing kept) when no prompt within `page` is open: the caller
// reloads now. Else keeps `reload` and answers true. A kept reload runs once
// no prompt within the page is open, from the event loop; a second one
// asked for the same page and key while the first waits takes its place (a
// question left open while phones post reloads once, after it). It is
// dropped when `page` is gone by then.
[[nodiscard]] bool waitForAnswer(QWidget *page, const void *key, std::function<void()> reload);

// Whether a reload of `page` waits for an answer.
bool waiting(const QWidget *page);

} // namespace PageReload

} // namespace orvanta
