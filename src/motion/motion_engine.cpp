// SPDX-License-Identifier: MIT
#include "motion_engine.h"

#include "engine_worker.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace motion {

MotionEngine::MotionEngine(QObject* parent)
    : QObject(parent), worker_(std::make_unique<Worker>(this)) {
    // Queued connections need these types registered to copy the signals' arguments.
    qRegisterMetaType<motion::RunEnd>();
    qRegisterMetaType<motion::RunProgress>();
    qRegisterMetaType<serial::LossReason>();
    qRegisterMetaType<motion::HoldLapse>();
}

// Defaulted here, where Worker is a complete type. Destroying it sets the quit flag, wakes the
// thread and joins it.
MotionEngine::~MotionEngine() = default;

void MotionEngine::deliverEvents() {
    std::vector<std::function<void(MotionEngine&)>> events;
    {
        const std::lock_guard lock(worker_->mutex_);
        // Leaves the outbox empty, so that the next post() queues a new call of this function.
        events.swap(worker_->outbox_);
    }
    // Run without the lock: a slot may call back into the engine, whose mutex is not recursive.
    for (const auto& event : events)
        event(*this);
}

// The settings and the opening share one hold of the lock, so the engine thread never sees a
// half-configured line.
serial::OpenResult MotionEngine::open(const PortRequest& request) {
    Worker& w = *worker_;
    serial::OpenResult result;
    {
        const std::lock_guard lock(w.mutex_);
        w.line_.setCommPort(request.portNumber);
        w.line_.setLineSettings(request.line);
        w.line_.setLinkFolder(request.linkFolder);
        w.line_.setOutBufferSize(request.outBufferSize);
        result = w.line_.open();
    }
    // The engine thread waits on the new device from now on.
    w.wakeUp_.signal();
    return result;
}

void MotionEngine::close() {
    Worker& w = *worker_;
    {
        const std::lock_guard lock(w.mutex_);
        // Queued frames are dropped while the line is still open. No runEnded is posted for a run
        // ended this way.
        w.endRun();
        w.endHolds();
        w.line_.close();
    }
    w.wakeUp_.signal();
}

bool MotionEngine::isOpen() const {
    const std::lock_guard lock(worker_->mutex_);
    return worker_->line_.isOpen();
}

int MotionEngine::commPort() const {
    const std::lock_guard lock(worker_->mutex_);
    return worker_->line_.commPort();
}

QString MotionEngine::settings() const {
    const std::lock_guard lock(worker_->mutex_);
    return worker_->line_.lineSettings().text();
}

QString MotionEngine::devicePath() const {
    const std::lock_guard lock(worker_->mutex_);
    return worker_->line_.devicePath();
}

std::int64_t MotionEngine::bytesWaiting() const {
    const std::lock_guard lock(worker_->mutex_);
    return worker_->line_.bytesWaiting();
}

int MotionEngine::framesQueued() const {
    const std::lock_guard lock(worker_->mutex_);
    return worker_->line_.framesQueued();
}

// Numbers start at 1 and grow with each run; the progress carries the same number, which tells one
// run's figures from another's.
std::uint64_t MotionEngine::startRun(const RunRequest& request) {
    Worker& w = *worker_;
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(w.mutex_);
        w.run_ = request;
        w.stepIndex_ = 0;
        number = ++w.runNumber_;
        w.shownRun_.store(number, std::memory_order_relaxed);
        w.shownIndex_.store(0, std::memory_order_relaxed);
        w.shownStep_.store(0, std::memory_order_relaxed);
        w.running_.store(true, std::memory_order_relaxed);
        // A period of 0 or less becomes 1 ms.
        w.runSchedule_.start(Clock::now(),
                             std::chrono::milliseconds(std::max(1, request.periodMs)));
    }
    w.wakeUp_.signal();
    return number;
}

// Takes effect at the next tick, which raises the index before comparing: with 10 steps sent and
// the limit lowered to 3, index 11 is past it and the run completes without another frame.
void MotionEngine::setStepLimit(double stepLimit) {
    const std::lock_guard lock(worker_->mutex_);
    worker_->run_.stepLimit = stepLimit;
}

// The result is returned instead of posted as runEnded. Counted frames still queued are taken off:
// index 10 with 3 dropped gives 7. With no run active, the last figures come back unchanged.
RunProgress MotionEngine::stop() {
    Worker& w = *worker_;
    const std::lock_guard lock(w.mutex_);
    // The motor halts after the frame already on its way, not after a queue of them.
    if (w.runSchedule_.isActive())
        w.endRun();
    return w.snapshot();
}

// Takes no lock, so it never waits for the engine thread; the four values are loaded one by one
// and may straddle an update.
RunProgress MotionEngine::progress() const {
    return worker_->snapshot();
}

bool MotionEngine::press(Hold hold) {
    Worker& w = *worker_;
    const auto i = std::size_t(hold);
    {
        const std::lock_guard lock(w.mutex_);
        // A repeated press leaves the running stream and its rhythm alone.
        if (w.holds_[i].isActive() || !w.line_.isOpen())
            return false;
        const Clock::time_point now = Clock::now();
        // The first frame goes out from the calling thread at once; the engine thread sends the
        // following ones on the schedule.
        w.line_.write(holdStreams[i].frame);
        // A loss has already ended every stream and posted the signal, so the hold must not start
        // after it.
        if (w.noteLoss())
            return false;
        w.holds_[i].start(now, holdStreams[i].interval);
        // The press counts as the first confirmation. Without it, the time left from an earlier
        // hold could make this one lapse at once.
        w.confirmed_[i] = now;
    }
    w.wakeUp_.signal();
    return true;
}

// No wake-up is needed: at its old deadline the thread finds the schedule inactive and sends
// nothing.
void MotionEngine::release(Hold hold) {
    const std::lock_guard lock(worker_->mutex_);
    worker_->holds_[std::size_t(hold)].stop();
}

void MotionEngine::releaseAll() {
    const std::lock_guard lock(worker_->mutex_);
    worker_->endHolds();
}

void MotionEngine::confirmHolds(std::chrono::steady_clock::time_point seenAt) {
    Worker& w = *worker_;
    const std::lock_guard lock(w.mutex_);
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < std::size_t(holdCount); ++i) {
        if (!w.holds_[i].isActive())
            continue;
        // Tested before the new time is taken, so a late confirmation cannot revive a hold that
        // has lapsed. Otherwise the time never moves back nor into the future: with 100 ms stored
        // and now at 250, a seenAt of 80 keeps 100 and one of 400 gives 250.
        if (w.hasLapsed(i, now))
            w.endLapsedHold(i, now);
        else
            w.confirmed_[i] = std::max(w.confirmed_[i], std::min(seenAt, now));
    }
}

void MotionEngine::setHoldConfirmationTimeout(std::chrono::milliseconds timeout) {
    const std::lock_guard lock(worker_->mutex_);
    // The default is also the lower bound. Holds already active follow the new value, as each
    // check reads it afresh.
    worker_->confirmationTimeout_ =
        std::clamp(timeout, holdConfirmationTimeout, longestHoldConfirmationTimeout);
}

std::chrono::milliseconds MotionEngine::confirmationTimeout() const {
    const std::lock_guard lock(worker_->mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(worker_->confirmationTimeout_);
}

bool MotionEngine::isStreaming(Hold hold) const {
    const std::lock_guard lock(worker_->mutex_);
    return worker_->holds_[std::size_t(hold)].isActive();
}

} // namespace motion
