#pragma once

#include "core/records/Records.h"

#include <QString>

namespace orvanta {

// Finds the learner a scanned or punched text names. A learner is named only
// by a whole value, compared in any letter case: the whole text, one field of
// an "ORVANTA|" payload, or the identity card's barcode (the admission
// number, "-" and the NEMIS UPI), each equal to the learner's admission
// number or UPI. Never by a part of the text, so "ADM-12" can never stand for
// "ADM-1". A default record (id 0) when nobody matches.
StudentRecord matchLearner(const QString &text);

} // namespace orvanta
