// SPDX-License-Identifier: MIT
#pragma once
// What an open of a port came to, and what a loss of an open port was.

#include <QString>

namespace serial {

// Exactly what went wrong, finely enough to say so to the operator.
enum class OpenCause {
    None,
    NoPortChosen,    // port number below 1
    InvalidSettings, // the rate typed is not a positive whole number
    AlreadyOpen,
    DeviceMissing,         // nothing at the path, or a node with no device behind it
    DanglingLink,          // the path is a link whose target does not exist
    DeviceGone,            // the device hung up or went away as it was opened
    AccessDenied,          // the device refuses this user
    LockFolderNotWritable, // no folder where a lock file can be made
    LockLeftByAnotherUser, // a lock file of another user that cannot be read
    LockedByProcess,       // the lock file names a live process (lockOwner)
    InUse,                 // the device is held open exclusively, owner unknown
    NotSerialDevice,       // not a terminal at all (a regular file, /dev/null, a FIFO)
    SettingsRefused,       // the device does not take the line settings
    Other,
};

struct OpenResult {
    OpenCause cause = OpenCause::None;
    // The port as the operator knows it: the COMn link, or /dev/ttyS<n-1>.
    QString devicePath;
    // The device itself, links resolved: the name the port is opened and locked by.
    QString resolvedPath;
    // DanglingLink: what the link points at, as the link says it.
    QString linkTarget;
    // LockedByProcess: the process the lock file names; LockFolderNotWritable and
    // LockLeftByAnotherUser: the lock file or folder concerned.
    qint64 lockOwner = 0;
    QString lockFile;
    int systemError = 0; // errno of the failing call, 0 when none
    QString detail;      // the system's own words, when it gave any
    // AccessDenied: the device behind the link as the system lists it, to say who may open it.
    QString deviceOwner;     // the owner's name, or its number when it has none; empty: unknown
    QString deviceGroup;     // the same for its group
    unsigned deviceMode = 0; // file type and permission bits as stat gives them; 0: unknown
    bool deviceGroupIsRoot = false; // the group is the system's own (gid 0), no one to join
    bool userInDeviceGroup = false; // the user's account is in the group, this session not yet
    bool ok() const { return cause == OpenCause::None; }
};

enum class LossKind {
    Removed, // the device node is gone (an adapter pulled out)
    HungUp,  // the device is there but the line hung up (the far side of a pty closed)
    Other,   // any other failure of the open device; systemError says which when known
};

struct LossReason {
    LossKind kind = LossKind::Other;
    int systemError = 0; // errno of the failing call, 0 when none or not trustworthy
    QString detail;      // the system's own words, or a plain account of what was seen
};

} // namespace serial
