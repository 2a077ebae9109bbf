#pragma once

#include <QString>
#include <QtGlobal>

namespace orvanta::SandboxChanges {

// A leaving sandbox asks about its changes by the connection's count of
// changed rows. Some writes are the program's own keeping, not work done in
// the sandbox: the portal's pairing code made for the file it opened, the
// window's theme, the last user name. Those are counted here and left out.
bool isBookkeeping(const QString &settingKey);
void noteBookkeeping(qint64 rows);
// Rows of bookkeeping since the last reset (a sandbox opening).
qint64 bookkeeping();
void reset();

} // namespace orvanta::SandboxChanges
