// SPDX-License-Identifier: MIT
#include "windows_errors.h"

namespace serial {

namespace {

using namespace windows_error;

// An adapter that was pulled out, or whose driver gave up on it: each driver says so in its
// own way (usbser and most USB adapters with 22, 31 or 1167, some with 5 or 55).
bool deviceWentAway(int error) {
    switch (error) {
    case notReady:
    case badCommand:
    case generalFailure:
    case deviceNotExist:
    case noSuchDevice:
    case ioDevice:
    case deviceNotConnected:
    case deviceRemoved:
        return true;
    default:
        return false;
    }
}

} // namespace

OpenCause openCauseOfWindowsError(int error, bool opening) {
    switch (error) {
    case fileNotFound:
    case pathNotFound:
    case invalidName:
    case badUnit:
        return OpenCause::DeviceMissing;
    // A port another program holds: Windows opens a port for one handle at a time and refuses
    // every other open with "access denied".
    case accessDenied:
    case sharingViolation:
    case busy:
        return OpenCause::InUse;
    // What the system's policy refuses this user, whoever holds the port.
    case disabledByPolicy:
    case privilegeNotHeld:
        return OpenCause::AccessDenied;
    // A name with no serial port behind it opens, and then refuses every request of a port.
    case invalidFunction:
    case invalidHandle:
    case notSupported:
        return opening ? OpenCause::Other : OpenCause::DeviceMissing;
    case invalidParameter:
        return opening ? OpenCause::Other : OpenCause::SettingsRefused;
    default:
        break;
    }
    if (deviceWentAway(error))
        return opening ? OpenCause::DeviceMissing : OpenCause::DeviceGone;
    return opening ? OpenCause::Other : OpenCause::SettingsRefused;
}

LossKind lossKindOfWindowsError(int error) {
    // Access is never taken from a handle that is open: it is the driver of a pulled adapter.
    if (deviceWentAway(error) || error == accessDenied || error == fileNotFound)
        return LossKind::Removed;
    return LossKind::Other;
}

} // namespace serial
