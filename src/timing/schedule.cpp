// SPDX-License-Identifier: MIT
#include "schedule.h"

#include <algorithm>

namespace timing {

// Works out, without waiting or reading a clock, how many ticks a stream should send at a given
// time. start() sets the first deadline; due() moves next_ beyond the passed ones and hands their
// number, plus owed_, to catchUp(), whose unsent remainder goes back into owed_.
CatchUp catchUp(std::uint64_t overdue, std::chrono::nanoseconds newestLateness,
                std::chrono::nanoseconds period) {
    if (overdue == 0)
        return {};
    using std::chrono::nanoseconds;
    const nanoseconds lateness = std::max(newestLateness, nanoseconds::zero());
    const nanoseconds step = std::max(period, nanoseconds(1));
    // The newest deadline, and each older one (one period earlier each) still within the window.
    std::uint64_t inWindow = 1;
    if (lateness <= catchUpWindow)
        inWindow += static_cast<std::uint64_t>((catchUpWindow - lateness) / step);
    const std::uint64_t kept = std::min(overdue, inWindow);
    const std::uint64_t now = std::min<std::uint64_t>(kept, longestBurst);
    return {static_cast<int>(now), overdue - kept, kept - now};
}

void Schedule::start(Clock::time_point now, std::chrono::nanoseconds period) {
    period_ = std::max(period, std::chrono::nanoseconds(1));
    next_ = now + period_;
    owed_ = 0;
    active_ = true;
}

int Schedule::due(Clock::time_point now) {
    if (!active_ || now < next_)
        return 0;
    // For next_ at 10 ms, a 5 ms period and now at 23 ms: 13 / 5 + 1 = 3 passed, the newest at 20
    // ms, and next_ becomes 25 ms.
    const auto passed = static_cast<std::uint64_t>((now - next_) / period_) + 1;
    const Clock::time_point newest = next_ + period_ * static_cast<std::int64_t>(passed - 1);
    next_ = newest + period_;
    const CatchUp decided = catchUp(owed_ + passed, now - newest, period_);
    owed_ = decided.owed;
    return decided.ticks;
}

} // namespace timing
