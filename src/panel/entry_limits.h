// SPDX-License-Identifier: MIT
#pragma once
// What Start accepts from the run's entries, written once for the check, the message that
// refuses an entry and what a screen reader says of the entry.

#include "protocol/motion_frame.h"

#include <QString>

#include <cstdint>
#include <limits>

namespace panel {

struct EntryRange {
    std::int64_t lowest;
    std::int64_t highest;

    constexpr bool holds(double value) const { return value >= lowest && value <= highest; }
    // "от 1 до 2147483647"
    QString text() const { return QStringLiteral("от %1 до %2").arg(lowest).arg(highest); }
};

// The step period in milliseconds, as the engine's timer takes it.
inline constexpr EntryRange stepPeriodRange{1, std::numeric_limits<std::int32_t>::max()};
// Motor steps per step (length × steps per mm), as one frame carries them.
inline constexpr EntryRange motorStepsRange{0, protocol::maxMotorSteps};

} // namespace panel
