// SPDX-License-Identifier: MIT
#pragma once
// An open serial device, as the system gives it: a descriptor (a handle on Windows) set to the
// line settings, raw and non-blocking, held exclusively. Every panel takes the device itself as
// its lock (TIOCEXCL and an exclusive flock on the descriptor), so that two panels of any users
// never both write to it; the classic lock file in the system's lock folder is written besides,
// for other serial programs. Plain system calls only: the device is used by the thread that
// times the frames, which runs no event loop.

#include "line_settings.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace serial {

class Device {
public:
    // What went wrong in an open: the step that failed and the system's error number.
    struct Failure {
        enum Step { Open, Exclusive, Settings } step = Open;
        int systemError = 0;
    };

    Device() = default;
    Device(Device&& other) noexcept;
    Device& operator=(Device&& other) noexcept;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device();

    // Opens the device at `path` (links already resolved) with the line settings; `lockFile`,
    // when not empty, is created for the time the device is open.
    static Device open(const QString& path, const LineSettings& line, const QString& lockFile,
                       std::optional<Failure>* failure);

    bool isOpen() const;
    // The descriptor to wait on for a hang-up and for room, or -1; on Windows the handle as an
    // integer.
    std::intptr_t handle() const { return handle_; }

    // Hands bytes to the system without waiting: how many it took (0 when it has no room), or
    // -1 with `systemError` set when the device failed.
    std::int64_t write(std::span<const std::uint8_t> bytes, int* systemError) const;
    // Drops what the drive sent, without a read per byte; false when the device hung up or
    // failed.
    bool dropInput(int* systemError) const;
    // The bytes the system still holds for the line, where it tells.
    std::optional<std::int64_t> transmitQueueBytes() const;
    void close();

private:
    std::intptr_t handle_ = -1;
    QString lockFile_;
};

} // namespace serial
