// SPDX-License-Identifier: MIT
#include "serial_line.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace serial {

SerialLine::SerialLine(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLine::onError);
    // Nothing is ever read back from the drive: what arrives is read only to be dropped.
    connect(&port_, &QSerialPort::readyRead, this, [this] { port_.readAll(); });
    handOverTimer_.setSingleShot(true);
    handOverTimer_.setTimerType(Qt::PreciseTimer);
    connect(&handOverTimer_, &QTimer::timeout, this, &SerialLine::handOverDue);
}

SerialLine::~SerialLine() = default;

int SerialLine::close() {
    if (!port_.isOpen())
        return 0;
    const int dropped = discardPending();
#ifdef Q_OS_UNIX
    // The rest of a frame already partly on the line goes too, so that the drive never sees a
    // cut frame; a line that will not take it cannot be helped.
    if (!queue_.empty()) {
        const QByteArray& rest = queue_.front().bytes;
        [[maybe_unused]] const ssize_t n =
            ::write(static_cast<int>(port_.handle()), rest.constData(), rest.size());
    }
#endif
    queue_.clear();
    queuedBytes_ = 0;
    handOverTimer_.stop();
    port_.close();
    return dropped;
}

int SerialLine::discardPending() {
    const std::size_t keep = !queue_.empty() && queue_.front().started ? 1 : 0;
    int dropped = 0;
    while (queue_.size() > keep) {
        queuedBytes_ -= queue_.back().bytes.size();
        queue_.pop_back();
        ++dropped;
    }
    if (queue_.empty())
        handOverTimer_.stop();
    return dropped;
}

int SerialLine::framesQueued() const {
    return static_cast<int>(queue_.size());
}

WriteResult SerialLine::write(std::span<const std::uint8_t> bytes) {
    if (!port_.isOpen())
        return WriteResult::PortClosed;
    const auto size = static_cast<qint64>(bytes.size());
    // Frames that are due go first, in order; the hand-over timer may not have fired yet.
    if (!queue_.empty()) {
        handOverDue();
        if (!port_.isOpen())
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
    if (queue_.empty() && now >= lineFreeAt_ && now >= retryAt_) {
        taken = handToSystem(bytes, now);
        if (taken < 0)
            return WriteResult::Failed;
        if (taken == size)
            return WriteResult::Sent;
    }
    const auto rest = bytes.subspan(static_cast<std::size_t>(taken));
    queue_.push_back(
        {QByteArray(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size())),
         taken > 0});
    queuedBytes_ += static_cast<qint64>(rest.size());
    scheduleHandOver(now);
    return WriteResult::Sent;
}

qint64 SerialLine::handToSystem(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    const auto size = static_cast<qint64>(bytes.size());
#ifdef Q_OS_UNIX
    // Straight to the descriptor, in one call: QSerialPort's own queue would cost a round of
    // the event loop and several system calls for each frame.
    for (;;) {
        const ssize_t n = ::write(static_cast<int>(port_.handle()), bytes.data(), bytes.size());
        if (n > 0) {
            lineFreeAt_ = now + lineTime(n);
            return n;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            // No room at all: try again once the line could have sent this much.
            retryAt_ = now + lineTime(std::max<qint64>(size, 1));
            return 0;
        }
        const int error = errno;
        loseDevice(error, QString::fromLocal8Bit(std::strerror(error)));
        return -1;
    }
#else
    if (port_.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        loseDevice(0, port_.errorString());
        return -1;
    }
    lineFreeAt_ = now + lineTime(size);
    return size;
#endif
}

void SerialLine::handOverDue() {
    while (!queue_.empty() && port_.isOpen()) {
        const Clock::time_point now = Clock::now();
        if (now >= lineFreeAt_ && now >= retryAt_)
            noteSystemQueue(now);
        if (now < lineFreeAt_ || now < retryAt_) {
            scheduleHandOver(now);
            return;
        }
        Frame& head = queue_.front();
        const qint64 taken =
            handToSystem(std::span(reinterpret_cast<const std::uint8_t*>(head.bytes.constData()),
                                   static_cast<std::size_t>(head.bytes.size())),
                         now);
        if (taken < 0)
            return;
        queuedBytes_ -= taken;
        if (taken == head.bytes.size()) {
            queue_.pop_front();
        } else if (taken > 0) {
            head.bytes.remove(0, taken);
            head.started = true;
        }
    }
}

void SerialLine::scheduleHandOver(Clock::time_point now) {
    if (handOverTimer_.isActive() || queue_.empty())
        return;
    // Timers count whole milliseconds, and a frame at a fast rate is due within one: wait the
    // whole milliseconds, then look again at each turn of the event loop until it is due, so
    // that a queue drains at the line's own rate and not at the timer's.
    const auto due = std::max(lineFreeAt_, retryAt_);
    const auto wait = std::chrono::floor<std::chrono::milliseconds>(std::max(due - now, {}));
    handOverTimer_.start(static_cast<int>(wait.count()));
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
    if (!port_.isOpen())
        return 0;
    const qint64 onTheirWay = bytesOnTheirWay(Clock::now());
    return queuedBytes_ + std::max(onTheirWay, transmitQueueBytes().value_or(0));
}

std::optional<qint64> SerialLine::transmitQueueBytes() const {
#ifdef Q_OS_LINUX
    int queued = 0;
    if (::ioctl(static_cast<int>(port_.handle()), TIOCOUTQ, &queued) == 0)
        return queued;
#endif
    return std::nullopt;
}

void SerialLine::onError(QSerialPort::SerialPortError error) {
    // Errors of a failed open come back as open()'s result. Once open, any error means the
    // device cannot be trusted: QSerialPort would keep reporting it in a loop on a hung-up line.
    if (error == QSerialPort::NoError || !port_.isOpen())
        return;
    // The port's own text may come from a stale error number; what the device shows now is
    // what is reported.
    loseDevice(0, port_.errorString());
}

void SerialLine::loseDevice(int systemError, const QString& detail) {
    LossReason reason;
    reason.systemError = systemError;
    reason.detail = detail;
#ifdef Q_OS_UNIX
    struct stat node {};
    pollfd descriptor{static_cast<int>(port_.handle()), POLLOUT, 0};
    if (::stat(QFile::encodeName(resolvedPath_).constData(), &node) != 0 && errno == ENOENT) {
        reason.kind = LossKind::Removed;
        if (systemError == 0)
            reason.detail = QStringLiteral("the device was removed");
    } else if (systemError == EIO ||
               (::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLHUP))) {
        reason.kind = LossKind::HungUp;
        if (systemError == 0)
            reason.detail = QStringLiteral("the line hung up");
    }
#endif
    queue_.clear();
    queuedBytes_ = 0;
    handOverTimer_.stop();
    port_.close();
    emit lost(reason);
}

} // namespace serial
