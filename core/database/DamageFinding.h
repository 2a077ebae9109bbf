#pragma once

#include <QString>

namespace orvanta {

// What a check found damaged in a school file, kept in a small file beside
// it (its path, the file's identity on the disk and what was found), so that
// the finding outlives the run: at every later open, before anything is
// written, the school is refused as damaged until the file is replaced (a
// restore puts another file at its name, which has another identity) or a
// full check passes it.
namespace DamageFinding {

// Where the finding about the school at `school` is kept.
QString keptBeside(const QString &school);

// Keeps `finding` about the file now at `school`; false when it could not
// be written.
[[nodiscard]] bool keep(const QString &school, const QString &finding);

// What was found about the very file now at `school`, empty when nothing
// is kept for it. A finding kept about a file since replaced is dropped; a
// kept finding that cannot be read is taken as damage, so that only a full
// check clears it.
QString keptFor(const QString &school);

// Drops what is kept about the school at `school`.
void clear(const QString &school);

} // namespace DamageFinding

} // namespace orvanta
