// SPDX-License-Identifier: MIT
#include "wake_up.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#endif

namespace motion {

#ifdef Q_OS_UNIX
namespace {
WakeUp::Woken woken(short deviceEvents) {
    return {(deviceEvents & (POLLHUP | POLLERR | POLLNVAL)) != 0};
}
} // namespace
#endif

#ifdef Q_OS_LINUX

namespace {

// On a busy machine a thread that wakes at its deadline still waits until the scheduler lets it
// run on a core. A real-time policy runs it at once; the thread asks for the lowest such
// priority, above every ordinary thread and below the system's own real-time work, where the
// system grants it (root, or a real-time limit set for the operator). It runs a few microseconds
// a tick, and the kernel keeps a share of every core for ordinary threads whatever it does.
bool askForRealTime() {
    sched_param priority{};
    priority.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    // A child forked from this thread would not inherit the policy.
    return ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &priority) == 0;
}

// Without a real-time policy: since Linux 6.12 an ordinary thread may ask, without privilege,
// for a short time slice, which lets it preempt a busy neighbour sooner when it wakes. Older
// kernels keep the request and ignore it; the niceness stays what the operator gave.
void askForShortSlice() {
    // The kernel's struct sched_attr, first version: the C library declares none.
    struct {
        std::uint32_t size;
        std::uint32_t policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attributes{};
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0 ||
        attributes.policy != SCHED_OTHER)
        return;
    attributes.size = sizeof attributes;
    attributes.runtime = 100'000; // ns: the shortest slice the kernel grants
    ::syscall(SYS_sched_setattr, 0, &attributes, 0);
}

} // namespace

WakeUp::WakeUp() {
    event_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (event_ < 0)
        qFatal("eventfd failed");
}

WakeUp::~WakeUp() {
    ::close(int(event_));
}

void WakeUp::prepareTimingThread() {
    // The kernel may otherwise end a sleep up to 50 µs late to group wake-ups.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A policy the operator chose for the whole program (chrt) is kept.
    if (::sched_getscheduler(0) == SCHED_OTHER && !askForRealTime())
        askForShortSlice();
    // Named, so that top, a debugger and the benchmark tell it from the window's thread; once
    // named, it runs as it will.
    ::prctl(PR_SET_NAME, "motion", 0UL, 0UL, 0UL);
}

void WakeUp::signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(int(event_), &one, sizeof one);
}

WakeUp::Woken WakeUp::wait(std::optional<timing::Clock::time_point> deadline, std::intptr_t device,
                           bool forRoom) {
    // A hang-up and an error are told whatever is asked for.
    pollfd watched[2] = {{int(event_), POLLIN, 0}, {int(device), short(forRoom ? POLLOUT : 0), 0}};
    const nfds_t count = device >= 0 ? 2 : 1;
    timespec timeout{};
    timespec* limit = nullptr;
    if (deadline) {
        const auto left = std::max(*deadline - timing::Clock::now(), timing::Clock::duration{});
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timeout = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        limit = &timeout;
    }
    if (::ppoll(watched, count, limit, nullptr) <= 0)
        return {};
    if (watched[0].revents & POLLIN) {
        std::uint64_t signals = 0;
        [[maybe_unused]] const ssize_t n = ::read(int(event_), &signals, sizeof signals);
    }
    return woken(count == 2 ? watched[1].revents : 0);
}

#elif defined(Q_OS_WIN)

namespace {

// Windows 10 1803 and later; Debian's MinGW headers do not name it yet.
constexpr DWORD highResolutionTimerFlag = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// A device that goes away while nothing is sent shows only when it is looked at: the wait ends
// this often while one is open, well within a tick of any stream.
constexpr auto devicePoll = std::chrono::milliseconds(20);
// A driver whose queue was full says nothing when it has room again: it is tried this often.
constexpr auto roomPoll = std::chrono::milliseconds(1);

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

[[noreturn]] void failed(const char* call) {
    qFatal("%s failed: Windows error %lu", call, ::GetLastError());
}

} // namespace

WakeUp::WakeUp() : WakeUp(Timer::HighResolution) {}

WakeUp::WakeUp(Timer wanted) {
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        failed("CreateEventW");
    event_ = reinterpret_cast<std::intptr_t>(event);
    HANDLE timer = nullptr;
    if (wanted == Timer::HighResolution)
        timer = ::CreateWaitableTimerExW(nullptr, nullptr, highResolutionTimerFlag,
                                         TIMER_MODIFY_STATE | SYNCHRONIZE);
    if (timer) {
        timerKind_ = Timer::HighResolution;
    } else {
        // Refused before Windows 10 1803: a plain timer, which ends on the system's timer tick,
        // set to 1 ms for as long as this waits.
        timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_MODIFY_STATE | SYNCHRONIZE);
        if (!timer)
            failed("CreateWaitableTimerExW");
        timerKind_ = Timer::Plain;
        periodRaised_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
    }
    timer_ = reinterpret_cast<std::intptr_t>(timer);
}

WakeUp::~WakeUp() {
    if (periodRaised_)
        ::timeEndPeriod(1);
    ::CloseHandle(handleOf(timer_));
    ::CloseHandle(handleOf(event_));
}

void WakeUp::prepareTimingThread() {
    // Where the system refuses, the thread runs at its ordinary priority: nothing else changes.
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

void WakeUp::signal() {
    if (!::SetEvent(handleOf(event_)))
        failed("SetEvent");
}

WakeUp::Woken WakeUp::wait(std::optional<timing::Clock::time_point> deadline, std::intptr_t device,
                           bool forRoom) {
    const auto now = timing::Clock::now();
    std::optional<timing::Clock::time_point> until = deadline;
    // A port can be waited on neither for room nor for its loss: it is looked at instead.
    const auto look = forRoom ? roomPoll : devicePoll;
    if (device != -1 && (!until || now + look < *until))
        until = now + look;

    HANDLE handles[2] = {handleOf(event_), handleOf(timer_)};
    DWORD count = 1;
    DWORD limit = INFINITE;
    if (until) {
        const auto left = std::max(*until - now, timing::Clock::duration{});
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // Relative, in units of 100 ns, rounded up so that it never ends early.
        LARGE_INTEGER due;
        due.QuadPart = -std::max<LONGLONG>(1, (ns + 99) / 100);
        if (::SetWaitableTimerEx(handles[1], &due, 0, nullptr, nullptr, nullptr, 0))
            count = 2;
        else // the wait's own time-out, on the system's tick
            limit = DWORD(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    const DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, limit);
    if (woke == WAIT_FAILED) {
        // Never a spin: what is left of the time is slept, and the next wait tries again.
        const DWORD rest = limit != INFINITE ? limit : DWORD(devicePoll.count());
        ::Sleep(std::max<DWORD>(1, rest));
    }
    // Whether the device is still there: every wake-up while one is open asks the driver.
    COMSTAT status{};
    DWORD errors = 0;
    return {device != -1 && !::ClearCommError(handleOf(device), &errors, &status)};
}

#else

// Other Unix systems: a pipe in place of the eventfd, and the system's own timer slack.
WakeUp::WakeUp() {
    int ends[2];
    if (::pipe(ends) != 0)
        qFatal("pipe failed");
    event_ = ends[0];
    timer_ = ends[1];
}

WakeUp::~WakeUp() {
    ::close(int(event_));
    ::close(int(timer_));
}

void WakeUp::prepareTimingThread() {}

void WakeUp::signal() {
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(int(timer_), &one, 1);
}

WakeUp::Woken WakeUp::wait(std::optional<timing::Clock::time_point> deadline, std::intptr_t device,
                           bool forRoom) {
    pollfd watched[2] = {{int(event_), POLLIN, 0}, {int(device), short(forRoom ? POLLOUT : 0), 0}};
    const nfds_t count = device >= 0 ? 2 : 1;
    int timeoutMs = -1;
    if (deadline) {
        const auto left = std::max(*deadline - timing::Clock::now(), timing::Clock::duration{});
        timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    if (::poll(watched, count, timeoutMs) <= 0)
        return {};
    if (watched[0].revents & POLLIN) {
        char signals[64];
        [[maybe_unused]] const ssize_t n = ::read(int(event_), signals, sizeof signals);
    }
    return woken(count == 2 ? watched[1].revents : 0);
}

#endif

} // namespace motion
