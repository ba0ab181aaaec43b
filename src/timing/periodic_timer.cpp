#include "periodic_timer.h"

namespace timing {

// A stream a few deadlines behind (the thread was busy painting, say) makes them up at once and
// keeps its pace; after a longer stall the missed deadlines are dropped rather than sent as a
// burst, and the schedule goes on from the next one.
int PeriodicTimer::ticksFor(std::uint64_t expirations) {
    constexpr std::uint64_t mostMadeUp = 3;
    if (expirations == 0)
        return 0;
    return expirations <= mostMadeUp ? static_cast<int>(expirations) : 1;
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
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        qFatal("timerfd_create failed");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PeriodicTimer::expired);
}

PeriodicTimer::~PeriodicTimer() {
    delete notifier_;
    ::close(fd_);
}

void PeriodicTimer::setInterval(int intervalMs) {
    intervalMs_ = intervalMs;
    if (active_)
        start();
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
    if (schedule.it_value.tv_nsec >= 1000000000) {
        schedule.it_value.tv_nsec -= 1000000000;
        ++schedule.it_value.tv_sec;
    }
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &schedule, nullptr);
    active_ = true;
}

void PeriodicTimer::stop() {
    if (!active_)
        return;
    const itimerspec disarmed{};
    ::timerfd_settime(fd_, 0, &disarmed, nullptr);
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
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
        return;
    // A handler may stop the timer: no tick after that.
    for (int tick = ticksFor(expirations); tick > 0 && active_; --tick)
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
