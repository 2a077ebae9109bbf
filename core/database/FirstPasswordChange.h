#pragma once

#include <QString>

namespace orvanta {

// What a remote sign-in (a phone, the LAN) is told of an account that must
// first change its password at the school computer: where to make the
// change, how, and who holds the password it starts from.
inline QString firstPasswordChangeText()
{
    return QStringLiteral(
        "Change your default password at the school computer first: sign in there with your username and "
        "the first sign-in password, and Orvanta asks you to choose a password of your own. The head sees "
        "and sets the first sign-in password under Settings \u203a Staff First Sign-in Password.");
}

// What a new school's head is told once the school is registered: staff
// accounts begin with the school's first sign-in password, and where the
// head sees and sets it. The password itself is never in this text: it is
// shown, masked until asked, on the card the text names.
inline QString firstSignInPasswordNote()
{
    return QStringLiteral(
        "Staff accounts made by the staff registry or the timetable sign in with the school's first sign-in "
        "password until their owners choose their own at the first sign-in. The built-in one stands until "
        "you change it: see and set it under Settings › Staff First Sign-in Password, and tell new staff "
        "this password in person.");
}

} // namespace orvanta
