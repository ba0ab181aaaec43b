// SPDX-License-Identifier: MIT
#pragma once
// Asking the display server whether a mouse button is down. A question never waits for an
// answer and never waits for the one before it: on a display reached over a slow link the
// answers come a round trip late, and a question every interval still gives an answer every
// interval. Each answer carries the time its question was asked, the latest moment it can speak
// for, so that an answer that was long on its way (a slow link, a window that stalled, a
// process that was stopped) never passes for a fresh one.

#include <chrono>
#include <memory>
#include <vector>

namespace panel {

class PointerQuery {
public:
    using Clock = std::chrono::steady_clock;
    struct Answer {
        Clock::time_point asked;
        Clock::time_point collected;
        bool buttonDown = false;
    };

    virtual ~PointerQuery() = default;
    virtual void ask() = 0;
    // The answers that have come since the last call, in the order of their questions.
    virtual std::vector<Answer> answers() = 0;
    // Whether a question is still unanswered.
    virtual bool awaitsAnswers() const = 0;

    // The query for the display the application runs on; null where the display cannot be
    // asked (the window thread's own knowledge of the hold confirms it then).
    static std::unique_ptr<PointerQuery> forDisplay();
};

} // namespace panel
