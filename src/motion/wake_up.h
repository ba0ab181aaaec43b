// SPDX-License-Identifier: MIT
#pragma once
// How the engine thread sleeps: until the next deadline of its streams (an absolute time on the
// monotonic clock), until another thread signals that the streams changed, or until the device
// has something to say: a hang-up or a failure, and room for bytes when asked for. Input from
// the drive never wakes it, however fast it comes. On Linux an eventfd and ppoll, whose timeout is
// taken from the absolute deadline just before the call, with the thread's timer slack at its
// least; on Windows an event and a high-resolution waitable timer set to the deadline (a plain
// one with the system's timer at 1 ms where the system has none), and, while a device is open,
// a look at it every few milliseconds, since Windows cannot wait on a port for its loss. The
// thread runs above ordinary threads where the system lets it (prepareTimingThread).

#include "timing/schedule.h"

#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace motion {

class WakeUp {
public:
    WakeUp();
    ~WakeUp();
#ifdef Q_OS_WIN
    enum class Timer { HighResolution, Plain };
    // With the timer wanted, or the plain one where the high-resolution timer is refused.
    explicit WakeUp(Timer wanted);
    Timer timer() const {
        return timerKind_;
    }
#endif
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    // Once, on the thread that will wait: its timer slack, its scheduling (a real-time policy
    // where granted, a short slice otherwise; a policy chosen for the program is kept) and its
    // name, "motion".
    static void prepareTimingThread();

    // From any thread.
    void signal();

    struct Woken {
        bool hungUp = false; // the device hung up or failed
    };
    // No deadline: until signalled. `device` is -1 when none is open; `forRoom` waits for the
    // device to take bytes as well.
    Woken wait(std::optional<timing::Clock::time_point> deadline, std::intptr_t device,
               bool forRoom);

private:
    // What signal() sets and wait() watches: an eventfd on Linux, an event on Windows, a pipe's
    // read end elsewhere.
    std::intptr_t event_ = -1;
    // The waitable timer on Windows; the pipe's write end elsewhere; unused on Linux.
    std::intptr_t timer_ = -1;
#ifdef Q_OS_WIN
    Timer timerKind_ = Timer::HighResolution;
    bool periodRaised_ = false; // timeBeginPeriod(1) was granted and is to be ended
#endif
};

} // namespace motion
