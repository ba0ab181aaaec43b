// SPDX-License-Identifier: MIT
#pragma once
// A stream's schedule of absolute deadlines, one period apart, on the monotonic clock: the
// first one period after the start, and each after that at start + n periods, however late the
// ticks before it came, so that a stream never drifts from its period. It only does the
// arithmetic; whoever runs the stream waits for nextDeadline() and asks due() what to send.

#include <chrono>
#include <cstdint>

namespace timing {

using Clock = std::chrono::steady_clock;

// The catch-up rule, decided by time. Every frame of a stream tells the drive a step count;
// a deadline that is dropped loses no step (a step run counts ticks, not deadlines) but delays
// every step after it, so that the run ends late by the whole stall; a deadline that is made up
// keeps the end on time but sends its frame early relative to its neighbours, so the drive sees
// several step counts in quick succession. The stalls of a busy machine are a few milliseconds
// (a scheduler time slice), and a few frames in a row cost the drive less than a run that ends
// late and a motor that is slow for the rest of it, so:
// - a missed deadline no older than catchUpWindow is made up at once;
// - one wake-up sends at most longestBurst frames, 32 bytes, a third of the port's 100-byte
//   output buffer, so that a burst never fills the line; the rest stay owed to the next
//   deadline, one period later, as long as they are still within the window;
// - a deadline older than the window is dropped and the schedule moves on: after a long stall
//   (a suspended machine) a flood of frames would jolt the motor.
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

class Schedule {
public:
    // The first deadline one period after `now`; a running schedule starts again.
    void start(Clock::time_point now, std::chrono::nanoseconds period);
    void stop() { active_ = false; }
    bool isActive() const { return active_; }
    std::chrono::nanoseconds period() const { return period_; }
    // The next deadline not yet ticked; meaningful only while active.
    Clock::time_point nextDeadline() const { return next_; }
    // The ticks to send at `now`, by the catch-up rule; the schedule moves past every deadline
    // that has passed.
    int due(Clock::time_point now);

private:
    bool active_ = false;
    std::chrono::nanoseconds period_{1};
    Clock::time_point next_{};
    std::uint64_t owed_ = 0;
};

} // namespace timing
