// SPDX-License-Identifier: MIT
#pragma once
// Inside the motion engine: its thread, and everything the window's thread and that thread
// share, under the engine's one lock (motion_engine.h gives the protocol between them).

#include "motion_engine.h"

#include "serial/serial_line.h"
#include "timing/schedule.h"
#include "wake_up.h"

#include <QMetaObject>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace motion {

using timing::Clock;

// Everything the two threads share, under one lock; the progress counters besides it, atomic.
class MotionEngine::Worker {
public:
    // How often what the drive sent is dropped while a stream runs.
    static constexpr std::chrono::milliseconds inputDropInterval{100};

    explicit Worker(MotionEngine* engine) : engine_(engine), thread_([this] { run(); }) {}
    ~Worker() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wakeUp_.signal();
        thread_.join();
    }

    MotionEngine* engine_;
    mutable std::mutex mutex_;
    serial::SerialLine line_;
    timing::Schedule runSchedule_;
    RunRequest run_;
    std::uint64_t runNumber_ = 0;
    std::int64_t stepIndex_ = 0;
    std::array<timing::Schedule, holdCount> holds_;
    std::array<Clock::time_point, holdCount> confirmed_{};
    Clock::duration confirmationTimeout_ = holdConfirmationTimeout;
    bool quit_ = false;
    std::vector<std::function<void(MotionEngine&)>> outbox_;
    WakeUp wakeUp_;

    std::atomic<std::uint64_t> shownRun_{0};
    std::atomic<std::int64_t> shownIndex_{0};
    std::atomic<std::int64_t> shownStep_{0};
    std::atomic<bool> running_{false};

    std::thread thread_; // last: it starts once everything above is there

    void publish(std::int64_t stepShown) {
        shownIndex_.store(stepIndex_, std::memory_order_relaxed);
        shownStep_.store(stepShown, std::memory_order_relaxed);
    }
    RunProgress snapshot() const {
        return {
            shownRun_.load(std::memory_order_relaxed), shownIndex_.load(std::memory_order_relaxed),
            shownStep_.load(std::memory_order_relaxed), running_.load(std::memory_order_relaxed)};
    }

    // Under the lock, on either thread. Every end of a run drops the frames still queued, so
    // that nothing of the run reaches the drive once it has ended; the steps of the dropped
    // frames no longer count.
    void endRun() {
        runSchedule_.stop();
        running_.store(false, std::memory_order_relaxed);
        const serial::Dropped dropped = line_.discardPending();
        if (dropped.counted > 0) {
            stepIndex_ = std::max<std::int64_t>(0, stepIndex_ - dropped.counted);
            publish(std::max<std::int64_t>(0, shownStep_.load(std::memory_order_relaxed) -
                                                  dropped.counted));
        }
    }
    void endHolds() {
        for (timing::Schedule& hold : holds_)
            hold.stop();
    }
    void reportRunEnd(RunEnd why) {
        endRun();
        post([why, done = snapshot()](MotionEngine& engine) { emit engine.runEnded(why, done); });
    }
    // What the engine decided reaches the window's thread through the outbox, under the lock,
    // and Qt's queue carries only the call that empties it: nothing of this thread's making
    // crosses on a path that the lock does not order.
    void post(std::function<void(MotionEngine&)> event) {
        const bool first = outbox_.empty();
        outbox_.push_back(std::move(event));
        if (first)
            QMetaObject::invokeMethod(engine_, "deliverEvents", Qt::QueuedConnection);
    }
    // A write may find the device gone: every stream ends, and the window hears of it once the
    // write has returned.
    bool noteLoss() {
        const std::optional<serial::LossReason> loss = line_.takeLoss();
        if (!loss)
            return false;
        endRun();
        endHolds();
        post([reason = *loss](MotionEngine& engine) { emit engine.lost(reason); });
        return true;
    }

    // A hold lapses once the time since its last confirmation passes the bound on the engine's
    // clock, which goes on while the thread sleeps or the whole process is stopped: noticed late
    // or on time, it has ended.
    bool hasLapsed(std::size_t hold, Clock::time_point now) const {
        return now - confirmed_[hold] > confirmationTimeout_;
    }
    void endLapsedHold(std::size_t hold, Clock::time_point now) {
        holds_[hold].stop();
        using std::chrono::duration_cast, std::chrono::milliseconds;
        const HoldLapse lapse{Hold(hold), duration_cast<milliseconds>(now - confirmed_[hold]),
                              duration_cast<milliseconds>(confirmationTimeout_)};
        post([lapse](MotionEngine& engine) { emit engine.holdLapsed(lapse); });
    }

    void tickRun() {
        ++stepIndex_;
        if (!(static_cast<double>(stepIndex_) <= run_.stepLimit)) {
            publish(shownStep_.load(std::memory_order_relaxed));
            reportRunEnd(RunEnd::Completed);
            return;
        }
        // A step counts once its frame is on its way: one that the line cannot take ends the run.
        const serial::WriteResult sent = line_.write(run_.frame, serial::Counted::Yes);
        if (sent == serial::WriteResult::Sent) {
            publish(stepIndex_);
            return;
        }
        publish(shownStep_.load(std::memory_order_relaxed));
        if (noteLoss())
            return;
        reportRunEnd(sent == serial::WriteResult::BufferFull ? RunEnd::LineBehind
                                                             : RunEnd::Refused);
    }

    void sendDue(Clock::time_point now) {
        line_.handOverDue();
        for (int i = 0; i < holdCount; ++i) {
            timing::Schedule& hold = holds_[std::size_t(i)];
            if (!hold.isActive())
                continue;
            // Unconfirmed for too long: the display, or the window, no longer knows of the hold.
            if (hasLapsed(std::size_t(i), now)) {
                endLapsedHold(std::size_t(i), now);
                continue;
            }
            for (int tick = hold.due(now); tick > 0 && hold.isActive(); --tick)
                line_.write(holdStreams[std::size_t(i)].frame);
        }
        for (int tick = runSchedule_.due(now); tick > 0 && runSchedule_.isActive(); --tick)
            tickRun();
        noteLoss();
    }

    std::optional<Clock::time_point> nextDeadline() const {
        std::optional<Clock::time_point> next = line_.nextHandOver();
        const auto consider = [&next](Clock::time_point at) {
            if (!next || at < *next)
                next = at;
        };
        if (runSchedule_.isActive())
            consider(runSchedule_.nextDeadline());
        for (int i = 0; i < holdCount; ++i) {
            const timing::Schedule& hold = holds_[std::size_t(i)];
            if (!hold.isActive())
                continue;
            consider(hold.nextDeadline());
            consider(confirmed_[std::size_t(i)] + confirmationTimeout_ +
                     std::chrono::milliseconds(1));
        }
        return next;
    }

    bool anyStream() const {
        return runSchedule_.isActive() ||
               std::any_of(holds_.begin(), holds_.end(),
                           [](const timing::Schedule& hold) { return hold.isActive(); });
    }

    void run() {
        WakeUp::prepareTimingThread();
        std::unique_lock lock(mutex_);
        Clock::time_point inputDropped{};
        while (!quit_) {
            const std::optional<Clock::time_point> deadline = nextDeadline();
            const std::intptr_t device = line_.handle();
            const bool forRoom = line_.awaitsRoom();
            lock.unlock();
            const WakeUp::Woken woken = wakeUp_.wait(deadline, device, forRoom);
            lock.lock();
            const Clock::time_point now = Clock::now();
            if (woken.hungUp)
                line_.noteHangUp();
            // What the drive sends is dropped a few times a second while a stream runs, never
            // by a wake-up per burst: the output is what must keep its time.
            if (line_.isOpen() && anyStream() && now - inputDropped >= inputDropInterval) {
                line_.serviceInput();
                inputDropped = now;
            }
            noteLoss();
            sendDue(now);
        }
    }
};

} // namespace motion
