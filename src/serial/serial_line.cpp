// SPDX-License-Identifier: MIT
#include "serial_line.h"

#include "windows_errors.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#endif

namespace serial {

SerialLine::SerialLine() = default;

SerialLine::~SerialLine() = default;

int SerialLine::close() {
    if (!device_.isOpen())
        return 0;
    const int dropped = discardPending().frames;
    // The rest of a frame already partly on the line goes too, so that the drive never sees a
    // cut frame; a line that will not take it cannot be helped.
    if (!queue_.empty()) {
        const QByteArray& rest = queue_.front().bytes;
        int error = 0;
        device_.write(std::span(reinterpret_cast<const std::uint8_t*>(rest.constData()),
                                std::size_t(rest.size())),
                      &error);
    }
    queue_.clear();
    queuedBytes_ = 0;
    awaitingRoom_ = false;
    device_.close();
    return dropped;
}

Dropped SerialLine::discardPending() {
    const std::size_t keep = !queue_.empty() && queue_.front().started ? 1 : 0;
    Dropped dropped;
    while (queue_.size() > keep) {
        queuedBytes_ -= queue_.back().bytes.size();
        dropped.counted += queue_.back().counted == Counted::Yes ? 1 : 0;
        queue_.pop_back();
        ++dropped.frames;
    }
    return dropped;
}

int SerialLine::framesQueued() const {
    return static_cast<int>(queue_.size());
}

WriteResult SerialLine::write(std::span<const std::uint8_t> bytes, Counted counted) {
    if (!device_.isOpen())
        return WriteResult::PortClosed;
    const auto size = static_cast<qint64>(bytes.size());
    // Frames that are due go first, in order.
    if (!queue_.empty()) {
        handOverDue();
        if (!device_.isOpen())
            return WriteResult::Failed;
    }
    const Clock::time_point now = Clock::now();
    // A driver that counts its queue may still hold the frame before this one when that frame
    // should have left only just now: ask it then, and not on a line that has been idle.
    if (queue_.empty() && now < lineFreeAt_ + lineTime(size))
        noteSystemQueue(now);
    if (queuedBytes_ + bytesOnTheirWay(now) + size > outBufferSize_)
        return WriteResult::BufferFull;

    qint64 taken = 0;
    if (queue_.empty() && now >= lineFreeAt_) {
        taken = handToSystem(bytes, now);
        if (taken < 0)
            return WriteResult::Failed;
        if (taken == size)
            return WriteResult::Sent;
    }
    const auto rest = bytes.subspan(static_cast<std::size_t>(taken));
    queue_.push_back(
        {QByteArray(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size())), now,
         counted, taken > 0});
    queuedBytes_ += static_cast<qint64>(rest.size());
    return WriteResult::Sent;
}

qint64 SerialLine::handToSystem(std::span<const std::uint8_t> bytes, Clock::time_point start) {
    int error = 0;
    const qint64 n = device_.write(bytes, &error);
    if (n >= 0) {
        // All of it or nothing left to give: what the system did not take waits for room.
        awaitingRoom_ = n < static_cast<qint64>(bytes.size());
        if (n > 0)
            lineFreeAt_ = start + lineTime(n);
        return n;
    }
#ifdef Q_OS_UNIX
    loseDevice(error, QString::fromLocal8Bit(std::strerror(error)));
#else
    loseDevice(error, QStringLiteral("error %1").arg(error));
#endif
    return -1;
}

std::optional<SerialLine::Clock::time_point> SerialLine::nextHandOver() const {
    if (queue_.empty() || !device_.isOpen() || awaitingRoom_)
        return std::nullopt;
    return std::max(lineFreeAt_, queue_.front().queuedAt);
}

void SerialLine::handOverDue() {
    if (queue_.empty() || !device_.isOpen())
        return;
    const Clock::time_point now = Clock::now();
    // A device that had no room takes bytes again from now on, not from when it stopped.
    if (awaitingRoom_)
        lineFreeAt_ = std::max(lineFreeAt_, now);
    else if (now >= lineFreeAt_)
        noteSystemQueue(now);
    // Each frame goes on the line when the one before it is done, by the line's rate: a late
    // call hands over every frame whose time has come since, not one a call.
    while (!queue_.empty()) {
        Frame& head = queue_.front();
        const Clock::time_point start = std::max(lineFreeAt_, head.queuedAt);
        if (start > now)
            return;
        const qint64 taken =
            handToSystem(std::span(reinterpret_cast<const std::uint8_t*>(head.bytes.constData()),
                                   static_cast<std::size_t>(head.bytes.size())),
                         start);
        if (taken <= 0)
            return;
        queuedBytes_ -= taken;
        if (taken < head.bytes.size()) {
            head.bytes.remove(0, taken);
            head.started = true;
            return;
        }
        queue_.pop_front();
    }
}

void SerialLine::serviceInput() {
    if (!device_.isOpen())
        return;
    int error = 0;
    if (device_.dropInput(&error))
        return;
#ifdef Q_OS_UNIX
    loseDevice(error, error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString());
#else
    loseDevice(error, QStringLiteral("error %1").arg(error));
#endif
}

void SerialLine::noteHangUp() {
    if (device_.isOpen())
        loseDevice(0, QString());
}

void SerialLine::noteSystemQueue(Clock::time_point now) {
    if (const auto queued = transmitQueueBytes(); queued && *queued > 0)
        lineFreeAt_ = std::max(lineFreeAt_, now + lineTime(*queued));
}

qint64 SerialLine::bytesOnTheirWay(Clock::time_point now) const {
    if (now >= lineFreeAt_ || characterTime_.count() <= 0)
        return 0;
    return (lineFreeAt_ - now + characterTime_ - std::chrono::nanoseconds(1)) / characterTime_;
}

qint64 SerialLine::bytesWaiting() const {
    if (!device_.isOpen())
        return 0;
    const qint64 onTheirWay = bytesOnTheirWay(Clock::now());
    return queuedBytes_ + std::max(onTheirWay, transmitQueueBytes().value_or(0));
}

std::optional<qint64> SerialLine::transmitQueueBytes() const {
    if (!device_.isOpen())
        return std::nullopt;
    return device_.transmitQueueBytes();
}

void SerialLine::loseDevice(int systemError, const QString& detail) {
    LossReason reason;
    reason.systemError = systemError;
    reason.detail = detail;
#ifdef Q_OS_UNIX
    struct stat node {};
    pollfd descriptor{static_cast<int>(device_.handle()), POLLOUT, 0};
    if (::stat(QFile::encodeName(resolvedPath_).constData(), &node) != 0 && errno == ENOENT) {
        reason.kind = LossKind::Removed;
        if (systemError == 0)
            reason.detail = QStringLiteral("the device was removed");
    } else if (systemError == EIO || systemError == 0 ||
               (::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLHUP))) {
        reason.kind = LossKind::HungUp;
        if (systemError == 0)
            reason.detail = QStringLiteral("the line hung up");
    }
#elif defined(Q_OS_WIN)
    // A wait that found the port gone has no code of its own: the driver says it again.
    int error = 0;
    if (systemError == 0 && !device_.dropInput(&error))
        reason.systemError = error;
    reason.kind = lossKindOfWindowsError(reason.systemError);
#endif
    queue_.clear();
    queuedBytes_ = 0;
    awaitingRoom_ = false;
    device_.close();
    if (!loss_)
        loss_ = reason;
}

} // namespace serial
