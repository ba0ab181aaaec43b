// SPDX-License-Identifier: MIT
#pragma once
// The one command the drive understands: four bytes asking for a number of motor steps in one
// direction. Count low byte, count high byte (0 to 32767, low byte first), direction byte,
// terminator "#". Nothing is escaped and nothing comes back.

#include <array>
#include <cstdint>
#include <optional>

namespace protocol {

using MotionFrame = std::array<std::uint8_t, 4>;

enum class Direction : std::uint8_t { Left = 0x00, Right = 0x01 };

inline constexpr std::uint8_t frameTerminator = 0x23;
inline constexpr int maxMotorSteps = 32767;

// The frame for a count of motor steps; a count outside 0..32767 has none.
constexpr std::optional<MotionFrame> encodeMotion(int motorSteps, Direction direction) {
    if (motorSteps < 0 || motorSteps > maxMotorSteps)
        return std::nullopt;
    return MotionFrame{static_cast<std::uint8_t>(motorSteps & 0xFF),
                       static_cast<std::uint8_t>(motorSteps / 256),
                       static_cast<std::uint8_t>(direction), frameTerminator};
}

// The frames of the hold-to-rotate buttons: 50 motor steps for the rotate pair, 8 for the fine
// ("ПЛАВНО") pair.
inline constexpr MotionFrame rotateLeftFrame = *encodeMotion(50, Direction::Left);
inline constexpr MotionFrame rotateRightFrame = *encodeMotion(50, Direction::Right);
inline constexpr MotionFrame fineLeftFrame = *encodeMotion(8, Direction::Left);
inline constexpr MotionFrame fineRightFrame = *encodeMotion(8, Direction::Right);

} // namespace protocol
