// SPDX-License-Identifier: MIT
// Opening a port: from the port number to the device, its lock, and a cause for each failure.

#include "serial_line.h"

#include "lock_file.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace serial {

namespace {

OpenResult withCause(OpenResult result, OpenCause cause) {
    result.cause = cause;
    result.failure = failureOf(cause);
    return result;
}

OpenResult lockFailure(OpenResult result, const LockCheck& lock) {
    switch (lock.kind) {
    case LockCheck::Free:
        break;
    case LockCheck::HeldByProcess:
        result = withCause(std::move(result), OpenCause::LockedByProcess);
        break;
    case LockCheck::NoWritableFolder:
        result = withCause(std::move(result), OpenCause::LockFolderNotWritable);
        break;
    case LockCheck::LeftByAnotherUser:
        result = withCause(std::move(result), OpenCause::LockLeftByAnotherUser);
        break;
    }
    result.lockOwner = lock.owner;
    result.lockFile = lock.path;
    return result;
}

LockCheck checkDeviceLock(const QString& resolvedPath) {
#ifdef Q_OS_UNIX
    return checkLock(resolvedPath, systemLockFolders(), ::geteuid());
#else
    Q_UNUSED(resolvedPath);
    return {};
#endif
}

} // namespace

OpenResult SerialLine::open() {
    OpenResult result;
    if (port_.isOpen()) {
        result.devicePath = devicePath_;
        result.resolvedPath = resolvedPath_;
        return withCause(result, OpenCause::AlreadyOpen);
    }
    if (commPort_ < 1)
        return withCause(result, OpenCause::NoPortChosen);
    devicePath_ = devicePathForPort(commPort_, linkFolder_);
    result.devicePath = devicePath_;
    const auto line = parseLineSettings(settings_);
    if (!line)
        return withCause(result, OpenCause::InvalidSettings);

    result = resolveDevice(devicePath_);
    if (!result.ok())
        return result;
    // QSerialPort clears a stale lock itself but tells nothing of the one that stops it.
    const LockCheck lock = checkDeviceLock(result.resolvedPath);
    if (lock.kind != LockCheck::Free)
        return lockFailure(result, lock);

    port_.setPortName(result.resolvedPath);
    port_.setBaudRate(line->baudRate);
    port_.setParity(line->parity);
    port_.setDataBits(line->dataBits);
    port_.setStopBits(line->stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Read and write: a port opened for writing only never learns that its device went away.
    if (!port_.open(QIODevice::ReadWrite))
        return failedOpen(result);
    resolvedPath_ = result.resolvedPath;
    characterTime_ = line->characterTime();
    lineFreeAt_ = retryAt_ = Clock::time_point{};
    return result;
}

OpenResult SerialLine::failedOpen(OpenResult resolved) {
    const QSerialPort::SerialPortError error = port_.error();
    const QString words = port_.errorString();
    if (error == QSerialPort::PermissionError) {
        const LockCheck lock = checkDeviceLock(resolved.resolvedPath);
        if (lock.kind != LockCheck::Free)
            return lockFailure(resolved, lock);
    }
    // The port's own error keeps no error number, and after a failed lock it names none: try
    // the device directly to learn what it says.
    OpenResult probed = probeDevice(resolved.devicePath, resolved.resolvedPath);
    if (!probed.ok())
        return probed;
    resolved.detail = words;
    switch (error) {
    case QSerialPort::PermissionError:
        return withCause(resolved, OpenCause::InUse);
    case QSerialPort::UnsupportedOperationError:
        return withCause(resolved, OpenCause::SettingsRefused);
    case QSerialPort::DeviceNotFoundError:
        return withCause(resolved, OpenCause::DeviceGone);
    default:
        return withCause(resolved, OpenCause::Other);
    }
}

} // namespace serial
