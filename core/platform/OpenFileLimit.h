#pragma once

namespace orvanta {

// Raises the process's soft limit of open files to its hard limit, so that
// a classroom of portal clients does not run the program out of
// descriptors at the usual soft limit of 1,024. Returns the soft limit in
// force afterwards, or -1 where the system has no such limit (Windows) or
// it could not be read.
long raiseOpenFileLimit();

} // namespace orvanta
