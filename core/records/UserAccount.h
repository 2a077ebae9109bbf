#pragma once

#include <QString>

namespace orvanta {

// One row of `users` without its password and lockout columns: a sign-in
// account, and the signed-in user that every role check reads.
struct UserAccount
{
    int id = 0;
    QString username;
    QString fullName;
    QString role;
    bool active = true;
    // The account still holds the password it was given (the staff first
    // sign-in password): the desktop makes its owner choose one before
    // anything else, and the portal refuses it until then.
    bool mustChangePassword = false;
};

} // namespace orvanta
