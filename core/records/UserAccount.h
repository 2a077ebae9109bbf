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
};

} // namespace orvanta
