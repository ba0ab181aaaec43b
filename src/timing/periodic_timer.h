#pragma once
// The panel's millisecond timer: enabled flag, interval, and a tick on the user-interface thread
// one interval after it is enabled and every interval after that. On Linux the ticks keep to a
// fixed schedule of absolute deadlines (a timerfd), so that a stream never drifts from its
// period; a late tick does not move the ones after it. Elsewhere it is a precise QTimer.

#include <QObject>

#include <cstdint>

#ifndef Q_OS_LINUX
#include <QTimer>
#endif

class QSocketNotifier;

namespace timing {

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

    // How many ticks a wake-up gives when this many deadlines have passed since the last.
    static int ticksFor(std::uint64_t expirations);

signals:
    void timeout();

private:
    int intervalMs_;
    bool active_ = false;
#ifdef Q_OS_LINUX
    void expired();
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
#else
    QTimer timer_;
#endif
};

} // namespace timing
