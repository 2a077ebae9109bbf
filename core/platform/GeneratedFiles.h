#pragma once

#include <QString>

class QFileDevice;
class QSaveFile;

namespace orvanta::GeneratedFiles {

// The system's temporary folder: the one the environment names (TMPDIR)
// when that exists, else the system's default one. A TMPDIR that does not
// exist must not put the program's files at the root of the file system.
QString temporaryFolder();

// Files the program makes only to hand them to the desktop (a receipt or a
// test print opened in the viewer) go to a folder of the program's own under
// the system's temporary folder, readable by this user alone (mode 0700).
// A folder of that name that is not a plain folder of this user is never
// used: a fresh, uniquely named one is made instead. Empty (with the error)
// when no folder can be made.
QString privateFolder(QString *error = nullptr);

// Documents a user keeps (a receipt saved as PDF when no printer is set up)
// go to a folder named after the program in the user's documents folder,
// where the user finds them again and no clean-up of temporary files removes
// them. Made when missing; empty (with the error) when it cannot be.
QString documentsFolder(QString *error = nullptr);

// A file name (without folder) made from any text, such as a learner's name
// or a receipt number: letters, digits, '-', '_' and inner dots are kept,
// every other run of characters becomes one '_', no leading dot, at most
// 120 bytes in UTF-8, never a device name of Windows. Fallback when nothing
// is left.
QString safeFileName(const QString &text, const QString &fallback = QStringLiteral("document"));

// Writes a text file the user asked for (an export, a template) in UTF-8,
// after a byte-order mark when asked, through a temporary file that replaces
// the target only when it is complete. False, with the reason in `error`,
// when any step fails; the target is then as it was.
bool writeTextFile(const QString &path, const QString &text, bool byteOrderMark, QString *error);

// Writes a CSV made for people to open in a spreadsheet (an export, a
// report, a template to fill in). Always after a UTF-8 byte-order mark:
// without one, a spreadsheet opened by double-click reads the bytes in the
// machine's code page and shows "Zoë" as "ZoÃ«". The program's own readers
// accept files with or without it. A file made for another system's import
// keeps the form that system reads and is not written through this.
bool writeSpreadsheetCsv(const QString &path, const QString &text, QString *error);

// Writes `bytes` into a QSaveFile the caller opened and commits it: the
// target is replaced only when every byte reached the disk. False, with the
// reason of the step that failed ("No space left on device", "Permission
// denied"), when any step fails; the temporary file is then removed and the
// target is as it was. QSaveFile itself often says only "Unknown error" after
// a failed commit, which tells the user nothing.
bool writeAndCommit(QSaveFile &file, const QByteArray &bytes, QString *error);

// Why a write into `file` failed, in words a user can act on: the device's
// own error when it has one, else what the disk's state shows (no space for
// `bytesNeeded` more bytes, a read-only file system), else a plain hint.
QString writeFailureReason(const QFileDevice &file, qint64 bytesNeeded = 0);

} // namespace orvanta::GeneratedFiles
