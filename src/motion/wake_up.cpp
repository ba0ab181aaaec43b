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

WakeUp::WakeUp() {
    event_ = reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    timer_ = reinterpret_cast<std::intptr_t>(::CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS));
}

WakeUp::~WakeUp() {
    ::CloseHandle(reinterpret_cast<HANDLE>(timer_));
    ::CloseHandle(reinterpret_cast<HANDLE>(event_));
}

void WakeUp::prepareTimingThread() {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

void WakeUp::signal() {
    ::SetEvent(reinterpret_cast<HANDLE>(event_));
}

WakeUp::Woken WakeUp::wait(std::optional<timing::Clock::time_point> deadline, std::intptr_t, bool) {
    HANDLE handles[2] = {reinterpret_cast<HANDLE>(event_), reinterpret_cast<HANDLE>(timer_)};
    DWORD count = 1;
    if (deadline) {
        const auto left = std::max(*deadline - timing::Clock::now(), timing::Clock::duration{});
        // Relative, in units of 100 ns.
        LARGE_INTEGER due;
        due.QuadPart = -std::max<LONGLONG>(
            1, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() / 100);
        ::SetWaitableTimerEx(handles[1], &due, 0, nullptr, nullptr, nullptr, 0);
        count = 2;
    }
    ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    // The device's hang-up shows in the next write: a handle cannot be waited on for it.
    return {};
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
