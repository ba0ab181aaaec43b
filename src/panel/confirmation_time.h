// SPDX-License-Identifier: MIT
#pragma once
// How long a hold may go unconfirmed on the display at hand. The display is asked every
// interval and each answer speaks for the moment its question was asked; it comes a round trip
// later. So the newest confirmation the engine holds is up to a round trip and an interval old
// when the next one arrives, and the time allowed is that, with a margin for a late tick or a
// link's jitter, kept between the engine's bounds. The slowest round trip of the last second of
// answers counts: a link that slows down is followed at the next answer, one that speeds up
// after a second, and a display that stops answering changes nothing (its hold ends once the
// time allowed has passed).

#include <chrono>
#include <deque>
#include <optional>

namespace panel {

class ConfirmationTime {
public:
    using Clock = std::chrono::steady_clock;
    explicit ConfirmationTime(std::chrono::milliseconds askInterval) : askInterval_(askInterval) {}

    void answered(Clock::time_point asked, Clock::time_point collected);
    // The shortest the engine allows until the display has answered once.
    std::chrono::milliseconds timeout() const;
    // The newest answer's round trip, from its question to its collection.
    std::optional<std::chrono::milliseconds> lastRoundTrip() const;

    static constexpr std::chrono::milliseconds margin{150};

private:
    struct Measured {
        Clock::time_point collected;
        Clock::duration roundTrip;
    };
    std::chrono::milliseconds askInterval_;
    std::deque<Measured> recent_;
};

} // namespace panel
