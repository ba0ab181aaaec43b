// SPDX-License-Identifier: MIT
#pragma once
// The classic lock file of a serial device, for the other serial programs of the machine (the
// panels themselves lock the device): in the first readable folder of a fixed list where the
// file exists or can be made, named after the device: "LCK.." and the device path without
// "/dev/", with every "/" made "_". Folders that lock nobody out, such as /tmp, are not on the
// list. Anyone may write in the shared lock folders, so a lock file is believed only as far as
// the system confirms it: the process it names must have the device open.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace serial {

// The system's lock folders, in the order they are looked at.
QStringList systemLockFolders();

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3.
QString lockFileName(const QString& devicePath);

// Whether a process of this id runs, whoever's it is.
bool processRuns(qint64 pid);

// Whether the process has the device open, by any name of it: nothing when the system does not
// show this user that process's files (another user's, to anyone but root).
std::optional<bool> processHasOpen(qint64 pid, const QString& devicePath);

// The user ids a process runs with (real, effective, saved, for files), as the system shows them
// to every user; empty when it does not.
QList<unsigned> processUserIds(qint64 pid);

// The process that holds the device's flock, the lock every panel takes, as the system lists it
// to every user; 0 when none holds it or the system does not tell. A process that merely has the
// device open is never it.
qint64 flockHolder(const QString& devicePath);

struct LockCheck {
    enum Kind {
        Free,              // no lock, or a stale one that the open will clear
        HeldByProcess,     // the process it names has the device open: owner
        NoWritableFolder,  // no folder of the list takes a new lock file
        LeftByAnotherUser, // a lock file that cannot be read: it may be another program's
        BeingWritten       // empty or without a process id, and younger than a second: another
                           // program may be writing it now
    };
    Kind kind = Free;
    qint64 owner = 0;
    // The lock file, or the first folder when none is usable; empty when the lock file is to be
    // passed by (something another user planted in its place where it cannot be removed).
    QString path;
};

// What opening the device would find, for a user of the given id. A lock file is live only
// while the process it names has the device open; where the system hides that process's files
// from this user, while it holds the device's flock or is of the user who wrote the file. Any
// other lock file is stale, and so is a link or anything else but a plain file in its place,
// which is never followed. One that is empty or names no process is stale only once it is more
// than a second old.
LockCheck checkLock(const QString& devicePath, const QStringList& folders, unsigned userId);

} // namespace serial
