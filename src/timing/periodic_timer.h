// SPDX-License-Identifier: MIT
#pragma once
// The panel's millisecond timer: enabled flag, interval, and a tick on the user-interface thread
// one interval after it is enabled and every interval after that. On Linux the ticks keep to a
// fixed schedule of absolute deadlines (a timerfd), so that a stream never drifts from its
// period; a late tick does not move the ones after it, and deadlines missed while the thread
// was busy are made up by the catch-up rule below. Elsewhere it is a precise QTimer.

#include <QObject>

#include <chrono>
#include <cstdint>

#ifndef Q_OS_LINUX
#include <QTimer>
#endif

class QSocketNotifier;

namespace timing {

// The catch-up rule, decided by time. Every frame of a stream tells the drive a step count;
// a deadline that is dropped loses no step (a step run counts ticks, not deadlines) but delays
// every step after it, so that the run ends late by the whole stall; a deadline that is made up
// keeps the end on time but sends its frame early relative to its neighbours, so the drive sees
// several step counts in quick succession. The stalls of a busy machine are a few milliseconds
// (a scheduler time slice), and a few frames in a row cost the drive less than a run that ends
// late and a motor that is slow for the rest of it, so:
// - a missed deadline no older than catchUpWindow is made up at once;
// - one wake-up sends at most longestBurst frames, 32 bytes, a third of the port's 100-byte
//   output buffer, so that a burst never fills the line; the rest stay owed to the next wake-up,
//   one period later, as long as they are still within the window;
// - a deadline older than the window is dropped and the schedule moves on: after a long stall
//   (a dragged window, a suspended machine) a flood of frames would jolt the motor.
// The newest deadline is always ticked, however late: a stream never skips its current frame.
inline constexpr std::chrono::milliseconds catchUpWindow{20};
inline constexpr int longestBurst = 8;

struct CatchUp {
    int ticks = 0;             // to send now
    std::uint64_t dropped = 0; // given up for good
    std::uint64_t owed = 0;    // still due, for the next wake-up
};

// What a wake-up does with `overdue` passed and unticked deadlines, one period apart, the newest
// of which passed `newestLateness` ago.
CatchUp catchUp(std::uint64_t overdue, std::chrono::nanoseconds newestLateness,
                std::chrono::nanoseconds period);

class PeriodicTimer : public QObject {
    Q_OBJECT
public:
    PeriodicTimer(int intervalMs, QObject* parent);
    ~PeriodicTimer() override;

    int interval() const { return intervalMs_; }
    // A running timer starts its schedule again with the new interval.
    void setInterval(int intervalMs);
    bool isActive() const { return active_; }
    // Milliseconds to the next tick; -1 when stopped.
    int remainingTime() const;

    // Enables the timer (restarting a running one); the first tick comes one interval later.
    void start();
    // Disables it; a disabled timer stays as it is.
    void stop();

signals:
    void timeout();

private:
    int intervalMs_;
    bool active_ = false;
#ifdef Q_OS_LINUX
    void expired();
    std::chrono::nanoseconds period() const;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::uint64_t owed_ = 0;
    std::uint64_t schedule_ = 0; // counts the starts, so that a burst ends with its schedule
#else
    QTimer timer_;
#endif
};

} // namespace timing
