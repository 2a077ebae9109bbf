#pragma once

#include <QList>
#include <QString>

namespace orvanta {

// The readers of files made outside this program's database (a bank or
// mobile-money statement, a learner list, a mark sheet, a period-closing
// package), each registered by the function a file enters it through. A
// reader stores a line only when every cell of it is understood by its
// closed vocabulary, and holds or refuses it with the cell named otherwise;
// the reader tests feed every registered reader the same perturbations of a
// sound file, and fail on a function that reads an outside file without
// registering here.
struct OutsideFileReader
{
    QString name;  // "statement", "learners", "marks", "period package"
    QString entry; // the function a file enters through, as its source names it
};

// Registers a reader; called once for each from its own source file.
bool registerOutsideFileReader(const char *name, const char *entry);

[[nodiscard]] QList<OutsideFileReader> outsideFileReaders();

} // namespace orvanta
