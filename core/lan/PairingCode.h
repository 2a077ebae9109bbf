#pragma once

#include "core/database/StoredCopy.h"

#include <QString>

namespace orvanta {

// The Staff Access Code (the portal's pairing code) as the school file
// holds it: one code for every desk of the school, read from the file at
// each use (held only while the file has not changed, see StoredCopy).
//
// It is sealed with the school's own key (a random key kept in the school,
// as the device tokens' is), so a desk on another workstation or another
// user account reads the same code. A code an older desk sealed with its
// workstation's key is read where that key is at hand, and resealed with
// the school's key; where it is not, the code is not readable here, and it
// is never overwritten by this desk: the desk says so (problem()) and signs
// no phone in with it until the code is replaced by someone who chooses to.
class PairingCode
{
public:
    // The school setting the code is stored under.
    static const QString kSetting;

    PairingCode();

    // The code as stored now; empty when there is none or it cannot be read
    // here (then problem() says why). Writes nothing.
    QString current();
    // The same, after making one when the school holds none (or only a code
    // too short to keep) and resealing one an older desk sealed with this
    // workstation's key. A stored code that cannot be read is left alone.
    QString currentOrMade();
    // Why the stored code is not readable at this desk; empty when it is.
    QString problem();
    // Seals `code` for storing: "school:v1:<iv>.<tag>.<ciphertext>" under
    // the school's key (made and stored when the school has none). Empty
    // when it cannot be sealed.
    static QString seal(const QString &code);
    // The next look reads the file again.
    void forget() { m_copy.forget(); }

private:
    struct Read
    {
        QString stored;
        QString code;
        QString problem;
    };
    static Read readStored();
    const Read &read();
    StoredCopy<Read> m_copy;
};

} // namespace orvanta
