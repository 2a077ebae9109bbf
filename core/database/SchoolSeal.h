#pragma once

#include <QString>

namespace orvanta {

// Secrets every desk of a school must read (the Staff Access Code, the
// messaging gateways' keys) are sealed with the school's own key: a random
// key kept in the school file, made once per school. A desk on another
// workstation or another user account then reads them as this one does,
// which a seal under a workstation's key never allowed.
//
// Each value is sealed for its purpose (the setting it is stored under), so
// a sealed text moved to another setting does not open there. A value an
// older desk sealed with its workstation's key is read where that key is at
// hand; one stored in clear by an older program is read as it stands.
namespace SchoolSeal {

// The prefix of a value sealed with the school's key.
extern const QString kPrefix;
// The school setting the school's key is kept under.
extern const QString kKeySetting;

enum class Form {
    Empty,       // nothing stored
    School,      // sealed with the school's key
    Workstation, // sealed by an older desk with a workstation's key
    Clear,       // stored in clear by an older program
};

struct Opened
{
    Form form = Form::Empty;
    // The plain value; empty when nothing is stored or it cannot be read.
    QString value;
    // False when a value is stored and this desk cannot read it (the
    // school's key missing or damaged, another workstation's seal): such a
    // value must never be written over with what this desk read.
    bool readable = true;
    // A value of an older desk's seal, readable here, that the next save
    // should seal again with the school's key.
    bool wantsResealing() const { return form == Form::Workstation && readable; }
};

// What `stored` (the text of the setting `purpose`) holds, as this desk
// reads it.
Opened open(const QString &stored, const QString &purpose);

// `value` sealed for the setting `purpose` under the school's key (made and
// stored when the school has none; one another desk stored meanwhile is
// taken). An empty value stays empty. False, with why, when it cannot be
// sealed: the caller then stores nothing (never the value in clear).
[[nodiscard]] bool seal(
    const QString &value, const QString &purpose, QString *sealed, QString *error = nullptr);

} // namespace SchoolSeal

} // namespace orvanta
