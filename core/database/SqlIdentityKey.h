#pragma once

struct sqlite3;

namespace orvanta {

// Gives one connection identity_key(kind, text): the key form of `text` as
// an identity of `kind` (identityKey; kind by identityKindName, e.g.
// 'admission_number'), NULL for a NULL text or a kind no identity has.
// Every compare of an identity column in a statement goes through it, so
// SQL and C++ compare one form: "WHERE identity_key('admission_number',
// admission_no) = ?" bound to identityKey(...). Deterministic, but no index
// or unique rule of the school file may use it: another program opening the
// file (a tool, another desk's script) does not have it and could then not
// write the table at all.
bool useIdentityKeys(sqlite3 *connection);

} // namespace orvanta
