#pragma once

#include "core/records/AcademicRecords.h"

#include <QList>
#include <QString>

namespace orvanta {

// A subject's name or code as subject matching compares it: letter case and
// every blank ignored ("english  language" is "English Language").
QString subjectMatchKey(const QString &text);

// The catalogue subject a typed subject names, or an empty text: the subject
// of that name, else of that code, else the one subject whose name starts
// with it ("English" of "English Language"), never a guess between two. The
// timetable reads the staff's teaching subjects by it and the marks import
// the subject columns of a mark sheet.
QString catalogueSubjectFor(const QString &typed, const QList<SubjectRecord> &catalogue);

} // namespace orvanta
