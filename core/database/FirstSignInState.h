#pragma once

#include "core/security/SecurityUtils.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvanta {

// What users.must_change_password holds for an account.
enum class FirstSignInState : int {
    // Its owner chose its password.
    OwnPassword = 0,
    // It holds a first sign-in password the staff room knows: its owner must
    // choose one at the next sign-in, and until then it follows every change
    // of the school's first sign-in password.
    Waiting = 1,
    // A file from before the state was kept could not show whether it holds
    // a first sign-in password: its owner must choose a password at the next
    // sign-in, but its hash may be the owner's own, so a change of the first
    // sign-in password never replaces it.
    Held = 2,
};

// Deciding the state of the accounts of a file from before the state was
// kept, by checking their hashes against the first sign-in passwords this
// computer can read. Each check is a deliberate key derivation, and a file
// from outside chooses how many hashes it holds and what they cost, so the
// work has a budget in PBKDF2 iterations: what the budget does not reach,
// and every hash not of the program's own form and size, is never derived
// and fails closed (held).
namespace FirstSignIn {

// The activity log's entry of an owner's change of password, which tells an
// older file's accounts that changed theirs from those that never did: its
// action, and its details before the user name.
inline const QString kPasswordChangedAction = QStringLiteral("PASSWORD_CHANGED");
inline const QString kPasswordChangedDetails = QStringLiteral("Password updated securely for user ");

// An older file chooses how long its activity log is, so the search for
// its owners' changes of password reads this many of its newest entries:
// an owner whose change lies further back counts as one who never changed
// it, and so is held rather than trusted.
constexpr int kPasswordChangeEntriesRead = 100000;

// About half a second of one core: a staff room's head and office accounts
// against the built-in, the school's and a replaced first password.
constexpr qint64 kDerivationBudget = 6LL * SecurityUtils::kPbkdf2Iterations;

// The PBKDF2 iterations of checking one password against a stored hash, or 0
// when the hash is not of the program's own form and size (iterations the
// program accepts, a salt of a length it writes, a 32-byte key) and must not
// be derived at all.
[[nodiscard]] int derivationCost(const QString &storedHash);

struct Account
{
    QString role;
    QString hash;
    QString salt;
    // A login the staff registry or the timetable made, which was given a
    // first sign-in password.
    bool madeForStaff = false;
    // The activity log holds its owner's change of its password.
    bool changedOwnPassword = false;
};

struct Candidates
{
    // The first sign-in passwords this computer can read, the likeliest
    // first (the built-in one, the school's, those it replaced, newest first).
    QStringList readable;
    // A first sign-in password the school set cannot be read here (another
    // computer's key, or a value that is not an encrypted secret).
    bool someUnreadable = false;
};

struct Work
{
    qint64 iterations = 0;
    int derivations = 0;
    // Accounts whose hash was not checked: not of the program's form, or
    // past the budget.
    int unchecked = 0;
};

struct Decision
{
    QList<FirstSignInState> states; // one for each account, in order
    Work work;
};

// The state of each account. An account whose hash matches a readable first
// sign-in password waits; one whose owner changed it has its own; a login
// made for a member (not a head role's) that was never changed still holds
// what it was given; any other account that cannot be decided is held.
[[nodiscard]] Decision decide(
    const QList<Account> &accounts, const Candidates &candidates, qint64 budget = kDerivationBudget);

} // namespace FirstSignIn

} // namespace orvanta
