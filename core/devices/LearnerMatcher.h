#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QString>

namespace orvanta {

// Finds the learner a scanned or punched text names. A learner is named only
// by a whole value, compared in the admission number's key form
// (identityKey: case, spaces, dashes and format characters folded): the whole text, one field of
// an "ORVANTA|" payload, or the identity card's barcode (the admission
// number, "-" and the NEMIS UPI), each equal to the learner's admission
// number or UPI. Never by a part of the text, so "ADM-12" can never stand for
// "ADM-1". A default record (id 0) when nobody matches.
StudentRecord matchLearner(const QString &text);

// What a scanned or punched text names: one learner; or two or more whose
// numbers share one key form (twins an older file holds), of which none is
// taken and `problem` names them all; or nobody.
struct LearnerMatch
{
    StudentRecord learner;        // id 0 unless exactly one learner is named
    QList<StudentRecord> holders; // every learner named, when more than one
    QString problem;              // why none was taken, naming the holders
};
LearnerMatch findLearner(const QString &text);

} // namespace orvanta
