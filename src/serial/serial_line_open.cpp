// SPDX-License-Identifier: MIT
// Opening a port: from the port number to the device, its lock, and a cause for each failure.

#include "serial_line.h"

#include "lock_file.h"
#include "windows_errors.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

namespace serial {

namespace {

OpenResult withCause(OpenResult result, OpenCause cause) {
    result.cause = cause;
    return result;
}

OpenResult lockFailure(OpenResult result, const LockCheck& lock) {
    switch (lock.kind) {
    case LockCheck::Free:
        break;
    case LockCheck::HeldByProcess:
        result.cause = OpenCause::LockedByProcess;
        break;
    case LockCheck::NoWritableFolder:
        result.cause = OpenCause::LockFolderNotWritable;
        break;
    case LockCheck::LeftByAnotherUser:
        result.cause = OpenCause::LockLeftByAnotherUser;
        break;
    case LockCheck::BeingWritten:
        result.cause = OpenCause::InUse;
        break;
    }
    result.lockOwner = lock.owner;
    result.lockFile = lock.path;
    return result;
}

LockCheck checkDeviceLock(const QString& resolvedPath, const QStringList& folders) {
#ifdef Q_OS_UNIX
    return checkLock(resolvedPath, folders, ::geteuid());
#else
    Q_UNUSED(resolvedPath);
    Q_UNUSED(folders);
    return {};
#endif
}

// The device is held by another open: the process holding its flock is named, where one does;
// one that merely has the device open (a far end, a terminal program) locks nobody out.
OpenResult busy(OpenResult result) {
    if (const qint64 holder = flockHolder(result.resolvedPath); holder > 0) {
        result.lockOwner = holder;
        return withCause(result, OpenCause::LockedByProcess);
    }
    return withCause(result, OpenCause::InUse);
}

// A stale lock file, or a link or anything else in its place, is removed as the entry itself:
// never through a link.
void removeStaleLock(const QString& path) {
#ifdef Q_OS_UNIX
    ::unlink(QFile::encodeName(path).constData());
#else
    Q_UNUSED(path);
#endif
}

} // namespace

OpenResult SerialLine::open() {
    OpenResult result;
    if (device_.isOpen()) {
        result.devicePath = devicePath_;
        result.resolvedPath = resolvedPath_;
        return withCause(result, OpenCause::AlreadyOpen);
    }
    if (commPort_ < 1)
        return withCause(result, OpenCause::NoPortChosen);
    devicePath_ = devicePathForPort(commPort_, linkFolder_);
    result.devicePath = devicePath_;

    result = resolveDevice(devicePath_);
    if (!result.ok())
        return result;
    const LockCheck lock = checkDeviceLock(result.resolvedPath, lockFolders_);
    if (lock.kind == LockCheck::HeldByProcess || lock.kind == LockCheck::LeftByAnotherUser ||
        lock.kind == LockCheck::BeingWritten)
        return lockFailure(result, lock);
    // Where no lock folder takes a file, the device's own lock still keeps other panels out.
    QString lockFile;
    if (lock.kind == LockCheck::Free && !lock.path.isEmpty()) {
        lockFile = lock.path;
        removeStaleLock(lockFile);
    }
    std::optional<Device::Failure> failure;
    Device device = Device::open(result.resolvedPath, line_, lockFile, &failure);
    if (failure)
        return failedOpen(result, *failure);
    device_ = std::move(device);
    resolvedPath_ = result.resolvedPath;
    characterTime_ = line_.characterTime();
    lineFreeAt_ = Clock::time_point{};
    awaitingRoom_ = false;
    loss_.reset();
    return result;
}

OpenResult SerialLine::failedOpen(OpenResult resolved, const Device::Failure& failure) {
    resolved.systemError = failure.systemError;
#ifdef Q_OS_UNIX
    resolved.detail = QString::fromLocal8Bit(std::strerror(failure.systemError));
#endif
#ifdef Q_OS_WIN
    // Windows' own codes tell the cause: nothing else is looked at.
    return withCause(resolved, openCauseOfWindowsError(failure.systemError,
                                                       failure.step == Device::Failure::Open));
#endif
    switch (failure.step) {
    case Device::Failure::Open: {
        // The probe opens the device once more and words what the system says of it; a device
        // in exclusive mode refuses every user but root.
        OpenResult probed = probeDevice(resolved.devicePath, resolved.resolvedPath);
        if (probed.cause == OpenCause::InUse)
            return busy(probed);
        return probed.ok() ? withCause(resolved, OpenCause::Other) : probed;
    }
    case Device::Failure::Exclusive:
    case Device::Failure::Settings:
        break;
    }
#ifdef Q_OS_UNIX
    // A character device that is no terminal (/dev/null) refuses every terminal request.
    if (failure.systemError == ENOTTY)
        return withCause(resolved, OpenCause::NotSerialDevice);
#endif
    switch (failure.step) {
    case Device::Failure::Exclusive:
        // Another panel, of whatever user, holds the device itself.
        return busy(resolved);
    case Device::Failure::Settings:
        return withCause(resolved, OpenCause::SettingsRefused);
    case Device::Failure::Open:
        break;
    }
    return withCause(resolved, OpenCause::Other);
}

} // namespace serial
