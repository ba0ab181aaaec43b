// SPDX-License-Identifier: MIT
#pragma once
// From a port number to the device behind it, and why a device cannot be opened.

#include "open_result.h"

#include <QString>
#include <QStringList>

namespace serial {

// The device behind port number n. On Windows it is COMn. Elsewhere it is the entry COMn of the
// link folder when there is one (a link to /dev/ttyUSB0, say), otherwise /dev/ttyS<n-1>.
QString devicePathForPort(int portNumber, const QString& linkFolder);

// Follows the links of a port's path to the device itself. A result that is not ok tells why
// there is no device to open (no entry, a dangling link, not a terminal device at all); it
// names the port's path as devicePath, and resolvedPath when the links led somewhere.
OpenResult resolveDevice(const QString& path);

// Why a device that resolved could not be opened, found by trying it at the system's level: the
// error number of the open, or of reading the line settings of what opened.
OpenResult probeDevice(const QString& path, const QString& resolvedPath);

// The serial devices that are there to be linked as ports: the stable names under
// /dev/serial/by-id first, then the USB adapters (/dev/ttyUSB*, /dev/ttyACM*) that the system
// reports. Empty on Windows, where ports need no link.
QStringList availableSerialDevices();

// The entries of a folder of names for serial devices (/dev/serial/by-id) that lead to a
// device: a name left behind by an adapter that is gone is not one.
QStringList namedSerialDevices(const QString& folder);

} // namespace serial
