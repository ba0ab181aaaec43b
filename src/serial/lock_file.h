// SPDX-License-Identifier: MIT
#pragma once
// The classic lock file of a serial device, for the other serial programs of the machine (the
// panels themselves lock the device): in the first readable folder of a fixed list where the
// file exists or can be made, named after the device: "LCK.." and the device path without
// "/dev/", with every "/" made "_". Folders that lock nobody out, such as /tmp, are not on the
// list.

#include <QString>
#include <QStringList>

namespace serial {

// The system's lock folders, in the order they are looked at.
QStringList systemLockFolders();

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3.
QString lockFileName(const QString& devicePath);

// Whether a process of this id runs, whoever's it is: what makes a lock file that names it live.
bool processRuns(qint64 pid);

struct LockCheck {
    enum Kind {
        Free,              // no lock, or a stale one that the open will clear
        HeldByProcess,     // a live process holds it: owner
        NoWritableFolder,  // no folder of the list takes a new lock file
        LeftByAnotherUser, // a lock file that cannot be read or, stale, cannot be removed
        BeingWritten       // empty or without a process id, and younger than a second: another
                           // program may be writing it now
    };
    Kind kind = Free;
    qint64 owner = 0;
    // The lock file, or the first folder when none is usable; empty when the lock file is to be
    // passed by (a link another user planted where it cannot be removed).
    QString path;
};

// What opening the device would find, for a user of the given id. A lock file that names no
// live process, or a link in its place, is stale; an empty or unreadable one only once it is
// more than a second old.
LockCheck checkLock(const QString& devicePath, const QStringList& folders, unsigned userId);

// A process that holds the device open, where the system tells (every process's, for root;
// the user's own otherwise); 0 when none is known.
qint64 processHolding(const QString& devicePath);

} // namespace serial
