#pragma once

// What every fuzz target shares: a process of its own with a private
// application-data folder, a fixed clock and time zone, and (for the
// readers that touch the database) one temporary school database, seeded
// once, whose every input runs inside a transaction that is rolled back.
#include "core/database/TransactionGuard.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace orvanta::fuzz {

// Sets up the process once: the Qt application object, a temporary folder
// for application data, Africa/Nairobi time and a clock pinned to a school
// day, so that no result depends on the machine or the day.
void initProcess();

// initProcess(), then opens a new database in the temporary folder, signs in
// a principal and stores the school the seed inputs name: learners (with
// admission numbers, UPIs and names that the seed files use), a fee payment
// and a library book. Aborts when the school cannot be stored, since every
// later run would then test nothing.
void initSchool();

// The bytes as UTF-8 text, the way the program reads a pasted or loaded file.
QString textOf(const uint8_t *data, size_t size);

// The number of rows of a table on the open database (-1 when unreadable).
int rowCount(const char *table);

// Stops the process with a message when a property every input must keep
// does not hold; libFuzzer keeps the input that did it.
void require(bool holds, const char *what);

// Everything an input writes is undone when this leaves scope: the reader's
// own transaction then runs nested inside this one, as a savepoint.
class RolledBackInput
{
public:
    RolledBackInput();
    // Never committed: the guard rolls back as it goes.
private:
    TransactionGuard m_guard;
};

} // namespace orvanta::fuzz

// The two entry points of a libFuzzer target; ReplayMain.cpp calls them the
// same way for the regression test of the normal build.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
