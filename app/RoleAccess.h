#pragma once

// The rights live beside the records, since the record store checks the same
// rules where the change is made.
#include "core/records/RoleAccess.h"
