#pragma once

#include "core/security/SecurityUtils.h"

namespace orvanta::test {

// While it lives, backup keys are derived with the fewest PBKDF2 rounds the
// container accepts, so that a test's backups and restores take milliseconds
// instead of a second each; the program's own count comes back after it.
class QuickBackupKeys
{
public:
    QuickBackupKeys() { SecurityUtils::setBackupKeyIterationsForTests(SecurityUtils::kMinimumPbkdf2Iterations); }
    ~QuickBackupKeys() { SecurityUtils::setBackupKeyIterationsForTests(0); }
    QuickBackupKeys(const QuickBackupKeys &) = delete;
    QuickBackupKeys &operator=(const QuickBackupKeys &) = delete;
};

} // namespace orvanta::test
