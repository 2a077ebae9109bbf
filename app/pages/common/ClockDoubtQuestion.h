#pragma once

#include <QString>

class QWidget;

namespace orvanta {

// The question a desk asks before it writes money, a register or marks
// while its clock cannot be believed (ClockTrust::doubt): every such record
// is dated by the clock, and the store's own checks run inside a
// transaction where no box may ask. Every saving action of those pages
// passes here before it opens its transaction (tst_clockdoubtquestion finds
// them by the store writers they call).
namespace ClockDoubtQuestion {

// True when the action may write: the clock is believed, or the user chose
// to go on. The question names the clock's reading and the latest time the
// school was seen under a believed clock, and is asked once per sign-in for
// each doubt: an answer to go on holds until the next sign-in, another file
// or user, or another doubt (the other kind, another believed time, or the
// clock moved again by more than a correction since the answer); an answer
// to stop stops this save only, and the next save asks again.
[[nodiscard]] bool maySave(QWidget *parent);

// A user signed in: earlier answers no longer hold.
void newSignIn();

// The question's text for the doubt standing now; empty when none stands.
QString questionText();

} // namespace ClockDoubtQuestion

} // namespace orvanta
