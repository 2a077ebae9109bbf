#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvanta::PrivateFiles {

// One rule for everything the program keeps: a folder of the program's own
// (the school's data folder, the single-instance folder) is the user's alone
// (0700), and every file in it is made readable and writable by the user
// alone (0600) when it is created, before anything is written to it. A
// school's file, its log and index, its copies, the receipt spool and the
// kept logs hold every record of the school.

// Makes the folder (and its missing parents) when it does not exist, then
// checks it before use: a real folder (no symbolic link) of this user,
// narrowed to the owner's own bits when it is ours but open to others
// (0755 to 0700, 0555 to 0500: rights are only taken away, never given).
// False, with the reason in `error`, for a folder of another user or no
// folder at all.
[[nodiscard]] bool ensureOwnFolder(const QString &path, QString *error = nullptr);

// Whether the folder is a real folder of this user that nobody else may
// enter; nothing is changed.
[[nodiscard]] bool isOwnFolder(const QString &path);

// Creates the file, empty, with mode 0600 when it does not exist, so that
// whatever opens it next (SQLite, which gives its log and index the main
// file's mode) finds it private. An existing file of this user open to
// others is narrowed to 0600; its contents are not touched, and no
// descriptor is opened on an existing file.
[[nodiscard]] bool ensureOwnFile(const QString &path, QString *error = nullptr);

// Narrows an existing file of this user to 0600 (by path, without opening
// it). True when the file is missing or already private.
bool narrowToOwner(const QString &path);

// Writes a file whole and renames it into place, in a folder of the user's
// alone (made or checked by ensureOwnFolder), readable and writable by the
// user alone from its first byte. Every writer of a file into the program's
// data folder writes it here. The temporary file is made and renamed
// relative to a descriptor of the folder, following no link: a link planted
// at the file's name (before or during the save) is replaced by the file,
// never written through, and a folder swapped for a link is refused. False,
// with the reason in `error`, when any step fails; the file at the name is
// then as it was.
[[nodiscard]] bool writeOwnFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The passing name writeOwnFile writes `fileName` under in its folder before
// it takes the name: ".<fileName>.<random>.part", the random part in base 36.
// A kill while it is written leaves the file cut off under that name.
QString temporaryNameFor(const QString &fileName, quint64 random);
// An anchored regular expression matching every passing name writeOwnFile
// gives (temporaryNameFor), capturing in group 1 the name of the file it was
// for: a sweep of what a kill left beside a file finds them by it.
QString temporaryNamePattern();

// How a small file the program keeps beside its own was read.
enum class SmallFileRead {
    Missing, // nothing stands at the name
    Read,    // a regular file within the bound, read whole
    Refused, // something else stands there (a link, a FIFO, a device, a folder, a file past the bound)
};

// Reads a small file the program wrote beside its own (a record, a finding):
// only a regular file, not followed through a symbolic link, of at most
// `maxBytes`; a FIFO or a device is never waited on. Refused, with the reason
// in `error`, for anything else at the name. `secondNameNotOf` lists the
// files it may never be (the school, its log and index: this process must
// never close a descriptor of its own on them): one of them is refused
// whatever its names, and a file with a second name is read (a copy of the
// folder by hard links, as snapshot tools make, gives every file one).
// Without that list a file with a second name is refused, which a name
// swapped meanwhile may outwit: every reader beside a school passes it. What
// is read is the file the name stood for when it was looked at, even if
// another file is put there meanwhile.
[[nodiscard]] SmallFileRead readOwnSmallFile(const QString &path, qint64 maxBytes, QByteArray *bytes,
    QString *error = nullptr, const QStringList &secondNameNotOf = {});

} // namespace orvanta::PrivateFiles
