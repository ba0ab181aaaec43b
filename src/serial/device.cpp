// SPDX-License-Identifier: MIT
#include "device.h"

#include <utility>

namespace serial {

// Moves a device's handle and lock file as a pair; -1 marks a closed device, which is what the
// moved-from object becomes.
Device::Device(Device&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), lockFile_(std::move(other.lockFile_)) {}

Device& Device::operator=(Device&& other) noexcept {
    if (this != &other) {
        // Releases what this object holds before it is overwritten; the self-check keeps an object
        // from closing the handle it is about to take.
        close();
        handle_ = std::exchange(other.handle_, -1);
        lockFile_ = std::move(other.lockFile_);
    }
    return *this;
}

Device::~Device() {
    close();
}

bool Device::isOpen() const {
    return handle_ != -1;
}

} // namespace serial
