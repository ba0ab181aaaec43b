// SPDX-License-Identifier: MIT
#include "confirmation_time.h"

#include "motion/motion_engine.h"

#include <algorithm>

namespace panel {
namespace {
// Keeps the round trips of recent answers and derives from the slowest how long a hold may wait
// for its confirmation.
constexpr std::chrono::seconds remembered{1};

std::chrono::milliseconds roundedUp(ConfirmationTime::Clock::duration d) {
    return std::chrono::ceil<std::chrono::milliseconds>(d);
}
} // namespace

void ConfirmationTime::answered(Clock::time_point asked, Clock::time_point collected) {
    recent_.push_back({collected, std::max(collected - asked, Clock::duration{})});
    // Age is measured against the newest answer, not the present time, so old round trips stay
    // until another answer comes.
    while (recent_.size() > 1 && collected - recent_.front().collected > remembered)
        recent_.pop_front();
}

std::chrono::milliseconds ConfirmationTime::timeout() const {
    if (recent_.empty())
        return motion::holdConfirmationTimeout;
    const auto slowest =
        std::max_element(recent_.begin(), recent_.end(), [](const Measured& a, const Measured& b) {
            return a.roundTrip < b.roundTrip;
        });
    // With a slowest round trip of 200.3 ms and an ask interval of 100 ms, this is 201 + 100 + 150
    // = 451 ms before the bounds apply.
    return std::clamp(roundedUp(slowest->roundTrip) + askInterval_ + margin,
                      motion::holdConfirmationTimeout, motion::longestHoldConfirmationTimeout);
}

std::optional<std::chrono::milliseconds> ConfirmationTime::lastRoundTrip() const {
    if (recent_.empty())
        return std::nullopt;
    return roundedUp(recent_.back().roundTrip);
}

} // namespace panel
