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

struct LockCheck {
    enum Kind {
        Free,             // no lock, or a stale one that the open will clear
        HeldByProcess,    // a live process holds it: owner
        NoWritableFolder, // no folder of the list takes a new lock file
        LeftByAnotherUser // a lock file that cannot be read or, stale, cannot be removed
    };
    Kind kind = Free;
    qint64 owner = 0;
    QString path; // the lock file, or the first folder when none is usable
};

// What opening the device would find, for a user of the given id.
LockCheck checkLock(const QString& devicePath, const QStringList& folders, unsigned userId);

} // namespace serial
