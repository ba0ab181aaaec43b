// SPDX-License-Identifier: MIT
#include "periodic_timer.h"

#include <algorithm>

namespace timing {

// Turns a kernel timer's expirations into timeout() signals on Linux, and forwards a QTimer's
// elsewhere. start() arms the timerfd, the notifier calls expired(), and that adds owed_ to the
// newly passed deadlines and has catchUp() split the sum. With a 1 ms period, lateness 0 and 30
// overdue, 21 lie in the 20 ms window: 8 tick now, 13 stay owed, 9 are dropped. start() and a
// stop() of a running timer clear owed_, so nothing carries over into another schedule.
CatchUp catchUp(std::uint64_t overdue, std::chrono::nanoseconds newestLateness,
                std::chrono::nanoseconds period) {
    if (overdue == 0)
        return {};
    using std::chrono::nanoseconds;
    const nanoseconds lateness = std::max(newestLateness, nanoseconds::zero());
    const nanoseconds step = std::max(period, nanoseconds(1));
    // The newest deadline, and each older one (one period earlier each) still within the window.
    std::uint64_t inWindow = 1;
    // Past the window only the newest deadline is kept; at 3 ms late with a 5 ms period, 17 / 5
    // adds 3 older ones.
    if (lateness <= catchUpWindow)
        inWindow += static_cast<std::uint64_t>((catchUpWindow - lateness) / step);
    const std::uint64_t kept = std::min(overdue, inWindow);
    const std::uint64_t now = std::min<std::uint64_t>(kept, longestBurst);
    return {static_cast<int>(now), overdue - kept, kept - now};
}

} // namespace timing

#ifdef Q_OS_LINUX

#include <QSocketNotifier>

#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace timing {
namespace {

timespec fromMilliseconds(std::int64_t ms) {
    return {static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
}

} // namespace

PeriodicTimer::PeriodicTimer(int intervalMs, QObject* parent)
    : QObject(parent), intervalMs_(intervalMs) {
    // Non-blocking, so that the read in expired() returns at once when no expiration is waiting.
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        qFatal("timerfd_create failed");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PeriodicTimer::expired);
}

PeriodicTimer::~PeriodicTimer() {
    // The notifier goes first, as it must not watch a closed descriptor.
    delete notifier_;
    ::close(fd_);
}

void PeriodicTimer::setInterval(int intervalMs) {
    intervalMs_ = intervalMs;
    if (active_)
        start();
}

// An interval of zero or less counts as 1 ms, the same floor start() gives the kernel timer.
std::chrono::nanoseconds PeriodicTimer::period() const {
    return std::chrono::milliseconds(intervalMs_ > 0 ? intervalMs_ : 1);
}

void PeriodicTimer::start() {
    itimerspec schedule{};
    ::clock_gettime(CLOCK_MONOTONIC, &schedule.it_value);
    // The first deadline one interval from now, then one every interval: absolute times, so
    // the time spent in the handlers never shifts the schedule.
    const timespec period = fromMilliseconds(intervalMs_ > 0 ? intervalMs_ : 1);
    schedule.it_interval = period;
    schedule.it_value.tv_sec += period.tv_sec;
    schedule.it_value.tv_nsec += period.tv_nsec;
    // timerfd_settime rejects a tv_nsec of a full second or more; one carry is enough, as 0.9 s +
    // 0.3 s gives 1 s and 200000000 ns.
    if (schedule.it_value.tv_nsec >= 1000000000) {
        schedule.it_value.tv_nsec -= 1000000000;
        ++schedule.it_value.tv_sec;
    }
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &schedule, nullptr);
    owed_ = 0;
    // Ends a burst still running in expired(), which active_ alone would let go on after a
    // restart.
    ++schedule_;
    active_ = true;
}

void PeriodicTimer::stop() {
    if (!active_)
        return;
    const itimerspec disarmed{};
    ::timerfd_settime(fd_, 0, &disarmed, nullptr);
    owed_ = 0;
    active_ = false;
}

int PeriodicTimer::remainingTime() const {
    if (!active_)
        return -1;
    itimerspec left{};
    ::timerfd_gettime(fd_, &left);
    return static_cast<int>(left.it_value.tv_sec * 1000 + left.it_value.tv_nsec / 1000000);
}

void PeriodicTimer::expired() {
    std::uint64_t expirations = 0;
    // Reading takes the count and resets it; it fails when a restart has cleared the expirations
    // meanwhile.
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
        return;
    const std::uint64_t overdue = owed_ + expirations;
    // Only a late wake-up needs to know how late it is: the common one costs no extra call.
    std::chrono::nanoseconds lateness{0};
    if (overdue > 1) {
        itimerspec left{};
        ::timerfd_gettime(fd_, &left);
        const std::chrono::nanoseconds untilNext = std::chrono::seconds(left.it_value.tv_sec) +
                                                   std::chrono::nanoseconds(left.it_value.tv_nsec);
        // With a 5 ms period and 2 ms to go, the newest deadline passed 3 ms ago.
        lateness = period() - untilNext;
    }
    const CatchUp due = catchUp(overdue, lateness, period());
    // Stored before the ticks, so that a handler calling start() or stop() clears it for good.
    owed_ = due.owed;
    // A handler may stop the timer, or stop and start it again: no tick of the old schedule
    // after that.
    const std::uint64_t schedule = schedule_;
    for (int tick = due.ticks; tick > 0 && active_ && schedule_ == schedule; --tick)
        emit timeout();
}

} // namespace timing

#else

namespace timing {

PeriodicTimer::PeriodicTimer(int intervalMs, QObject* parent)
    : QObject(parent), intervalMs_(intervalMs) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &PeriodicTimer::timeout);
}

PeriodicTimer::~PeriodicTimer() = default;

void PeriodicTimer::setInterval(int intervalMs) {
    intervalMs_ = intervalMs;
    // QTimer restarts a running timer when its interval changes, as the Linux branch does through
    // start().
    timer_.setInterval(intervalMs);
}

int PeriodicTimer::remainingTime() const {
    return active_ ? timer_.remainingTime() : -1;
}

void PeriodicTimer::start() {
    timer_.start();
    active_ = true;
}

void PeriodicTimer::stop() {
    timer_.stop();
    active_ = false;
}

} // namespace timing

#endif
