#pragma once

#include <QString>

namespace orvanta {

// The words a user reads for the codes the records store: fee transaction
// types, store movements, device categories, connections and roles, and
// what a terminal punch matched and did. Tables, filters and documents show
// these labels; the records, their queries and the files for other programs
// keep the stored code.
namespace CodeLabels {

// The label of a stored code ("OUT_ISSUED" reads "Issued"). A code the table
// does not know, written as capitals joined by underscores, reads as words
// ("CHECK_IN" reads "Check in"); any other text is returned as it is.
QString label(const QString &code);

} // namespace CodeLabels

} // namespace orvanta
