// SPDX-License-Identifier: MIT
#pragma once
// The far end of a line for the benchmark: a pseudo-terminal whose master side a reader thread
// drains, timestamping every whole frame as it arrives; and the floor of this machine, a bare
// loop that sleeps to absolute deadlines and writes a frame at each to a sink of its own.

#include "pseudo_terminal.h"

#include <QObject>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

using Nanos = std::int64_t;

inline Nanos clockNow(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return Nanos(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
inline Nanos now() {
    return clockNow(CLOCK_MONOTONIC);
}
inline Nanos threadCpu() {
    return clockNow(CLOCK_THREAD_CPUTIME_ID);
}
inline double toMs(Nanos ns) {
    return double(ns) / 1e6;
}

// Timestamps every whole frame as it arrives at the master side.
class LineReader : public QObject {
    Q_OBJECT
public:
    explicit LineReader(int fd);
    ~LineReader() override;
    std::size_t frames();
    std::vector<Nanos> arrivalsFrom(std::size_t first);
    // Waits (without an event loop) until this many frames have come, or the timeout passes.
    std::vector<Nanos> collect(std::size_t first, std::size_t count, int timeoutMs);
    // Whether it reads at a real-time priority (granted to root, or by a real-time limit).
    bool realTime() const { return realTime_; }

signals:
    void arrived();

private:
    void run();

    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> realTime_{false};
    std::mutex mutex_;
    std::vector<Nanos> arrivals_;
    std::thread thread_;
};

// A pseudo-terminal in raw mode with a writer at its slave side and a reader at its master.
class Sink {
public:
    Sink();
    ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    int writer() const { return writer_; }
    LineReader& reader() { return reader_; }
    using Frame = std::array<char, 4>;
    void send(const Frame& frame = {0x32, 0x00, 0x00, 0x23}) const;

private:
    PseudoTerminal far_;
    LineReader reader_;
    int writer_ = -1;
};

// The floor: a stream of `ticks` frames (the panel's stream's own frame) on its own thread, the
// first at `firstAt`, one period apart, to absolute deadlines with clock_nanosleep. Runs beside
// the panel's stream.
class FloorStream {
public:
    FloorStream(Sink& sink, Nanos firstAt, Nanos period, int ticks, Sink::Frame frame);
    ~FloorStream();
    FloorStream(const FloorStream&) = delete;
    FloorStream& operator=(const FloorStream&) = delete;
    // Joins the thread and returns the arrivals of its frames.
    std::vector<Nanos> finish();
    double cpuPerTickUs() const { return cpuPerTickUs_; }

private:
    Sink& sink_;
    std::size_t first_;
    int ticks_;
    Sink::Frame frame_;
    double cpuPerTickUs_ = 0;
    std::thread thread_;
};

} // namespace bench
