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

} // namespace orvanta
