#pragma once

#include <functional>

namespace orvanta {

// What a finished restore leaves beside the school that the restored school
// never reads (the backup's plain copy, older safety backups) is removed on
// a thread of its own once the school is open again, rather than while the
// window waits. A kill meanwhile leaves only files the next start sweeps.
// One tidy at a time: a tidy started while another runs, a restore or a
// sweep beside the school, and the program's end each wait for the one
// under way first, so nothing removes a file another step is making.
namespace RestoreTidy {

// Runs `work` on the tidy's thread, after any tidy under way has ended.
void start(std::function<void()> work);

// Returns once no tidy runs.
void finish();

} // namespace RestoreTidy

} // namespace orvanta
