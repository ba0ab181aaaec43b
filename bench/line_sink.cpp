// SPDX-License-Identifier: MIT
#include "line_sink.h"

#include <QFile>

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

// The thread member is declared last, so run() starts only once the flags, the mutex and the
// vector it uses exist.
LineReader::LineReader(int fd) : fd_(fd), thread_([this] { run(); }) {}

LineReader::~LineReader() {
    stop_ = true;
    thread_.join();
}

std::size_t LineReader::frames() {
    std::lock_guard lock(mutex_);
    return arrivals_.size();
}

std::vector<Nanos> LineReader::arrivalsFrom(std::size_t first) {
    std::lock_guard lock(mutex_);
    // Clamping makes a start past the end give an empty list.
    return {arrivals_.begin() + std::ptrdiff_t(std::min(first, arrivals_.size())), arrivals_.end()};
}

// On timeout the result is simply shorter than count, so callers must not assume its size.
std::vector<Nanos> LineReader::collect(std::size_t first, std::size_t count, int timeoutMs) {
    for (int waited = 0; frames() < first + count && waited < timeoutMs; ++waited)
        ::usleep(1000);
    return arrivalsFrom(first);
}

void LineReader::run() {
    // The far end timestamps arrivals above every stream it measures, where the system allows,
    // so that a busy machine delays the stamp less than the frame.
    sched_param priority{};
    priority.sched_priority = ::sched_get_priority_min(SCHED_FIFO) + 10;
    realTime_ = ::sched_setscheduler(0, SCHED_FIFO, &priority) == 0;
    std::size_t pendingBytes = 0;
    while (!stop_) {
        pollfd descriptor{fd_, POLLIN, 0};
        if (::poll(&descriptor, 1, 20) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // Stamped before taking the lock, so that waiting for a caller of frames() does not count
        // as lateness.
        const Nanos at = now();
        if (n <= 0)
            continue;
        // Reads need not match frames: 6 bytes stamp one frame and leave 2, and the next 2
        // complete another with the later stamp.
        pendingBytes += std::size_t(n);
        {
            std::lock_guard lock(mutex_);
            for (; pendingBytes >= 4; pendingBytes -= 4)
                arrivals_.push_back(at);
        }
        // Emitted after the lock is released, since a directly connected slot may call frames(),
        // which takes it again.
        emit arrived();
    }
}

Sink::Sink() : reader_(far_.masterDescriptor()) {
    writer_ = ::open(QFile::encodeName(far_.slavePath()).constData(), O_RDWR | O_NOCTTY);
    // Raw mode keeps the terminal from rewriting bytes; a newline expanded to two would upset the
    // count of four per frame.
    termios attributes{};
    ::tcgetattr(writer_, &attributes);
    ::cfmakeraw(&attributes);
    ::tcsetattr(writer_, TCSANOW, &attributes);
}

Sink::~Sink() {
    ::close(writer_);
}

void Sink::send(const Frame& frame) const {
    if (::write(writer_, frame.data(), frame.size()) != ssize_t(frame.size()))
        std::fprintf(stderr, "floor: short write\n");
}

FloorStream::FloorStream(Sink& sink, Nanos firstAt, Nanos period, int ticks, Sink::Frame frame)
    : sink_(sink), first_(sink.reader().frames()), ticks_(ticks), frame_(frame) {
    thread_ = std::thread([this, firstAt, period] {
        const Nanos cpuBefore = threadCpu();
        Nanos next = firstAt;
        // Each deadline derives from the last deadline, not from the wake-up, so one late tick
        // does not shift the rest.
        for (int i = 0; i < ticks_; ++i, next += period) {
            const timespec deadline{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            sink_.send(frame_);
        }
        cpuPerTickUs_ = double(threadCpu() - cpuBefore) / 1e3 / double(std::max(1, ticks_));
    });
}

FloorStream::~FloorStream() {
    if (thread_.joinable())
        thread_.join();
}

std::vector<Nanos> FloorStream::finish() {
    thread_.join();
    // The join ends the writing, but the reader may still be behind, hence the wait of about a
    // second.
    return sink_.reader().collect(first_, std::size_t(ticks_), 1000);
}

} // namespace bench
