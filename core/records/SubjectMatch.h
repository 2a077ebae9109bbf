#pragma once

#include "core/records/AcademicRecords.h"

#include <QList>
#include <QString>

namespace orvanta {

// A subject's name or code as subject matching compares it: letter case and
// every blank ignored ("english  language" is "English Language").
QString subjectMatchKey(const QString &text);

// A subject's name as its words: letters and digits in lower case, the
// punctuation between them and the word "and" set aside ("History and
// Government" is "History & Government", "C.R.E" is "CRE").
QString subjectWordsKey(const QString &text);

// The catalogue subject a typed subject names, or an empty text: the subject
// of that name, else of that code, else the one subject of that name or code
// read by its words, else the one subject that lists it as an abbreviation
// schools write ("ENG" and "English" of "English Language", "CRE", "IRE" and
// "HRE" of religious education), never a guess between two. A typed text
// that only begins a name ("Creative", "P") names nothing. The timetable
// reads the staff's teaching subjects by it and the marks import the subject
// columns of a mark sheet.
QString catalogueSubjectFor(const QString &typed, const QList<SubjectRecord> &catalogue);

} // namespace orvanta
