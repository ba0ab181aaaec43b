// SPDX-License-Identifier: MIT
#pragma once
// The hold-to-rotate buttons, one row each: the control, the engine's stream it drives (its
// frame and interval are the engine's, motion::holdStreams), and how the operator and a screen
// reader hear of it. The streams, the wiring, the descriptions and the tests all go by this
// table; a new hold button is a new row here, beside its control and its stream.

#include "controls.h"
#include "motion/motion_engine.h"
#include "protocol/motion_frame.h"

#include <array>
#include <cstddef>

namespace panel {

struct HoldButtonRow {
    CommandButton* PanelControls::*member;
    motion::Hold hold;
    bool fine;                     // the "ПЛАВНО" pair: a few steps at a time
    protocol::Direction direction; // as its stream's frame has it
    const char* accessibleName;    // UTF-8; empty keeps the caption
    const char* inMessages;        // UTF-8: how a message names the button
};

// In the engine's order of motion::Hold.
inline constexpr std::array<HoldButtonRow, motion::holdCount> holdButtons{{
    {&PanelControls::coarseLeftButton, motion::Hold::CoarseLeft, false, protocol::Direction::Left,
     "", "«ВРАЩАТЬ НАЛЕВО»"},
    {&PanelControls::coarseRightButton, motion::Hold::CoarseRight, false,
     protocol::Direction::Right, "", "«ВРАЩАТЬ НАПРАВО»"},
    {&PanelControls::fineLeftButton, motion::Hold::FineLeft, true, protocol::Direction::Left,
     "ПЛАВНО налево", "«ПЛАВНО» налево"},
    {&PanelControls::fineRightButton, motion::Hold::FineRight, true, protocol::Direction::Right,
     "ПЛАВНО направо", "«ПЛАВНО» направо"},
}};

constexpr bool holdButtonsAgreeWithTheEngine() {
    for (std::size_t i = 0; i < holdButtons.size(); ++i) {
        if (holdButtons[i].hold != motion::Hold(i))
            return false;
        if (motion::holdStream(holdButtons[i].hold).frame[2] !=
            static_cast<std::uint8_t>(holdButtons[i].direction))
            return false;
    }
    return true;
}
static_assert(holdButtonsAgreeWithTheEngine(),
              "the hold buttons are in the order of motion::Hold, each in its stream's direction");

// The row of a hold.
constexpr const HoldButtonRow& holdButton(motion::Hold hold) {
    return holdButtons[std::size_t(hold)];
}

// A hold button of the window with the stream it drives.
struct HoldButton {
    CommandButton* button;
    motion::Hold hold;
};

// The window's hold buttons, in the table's order.
inline std::array<HoldButton, motion::holdCount> holdButtonsOf(const PanelControls& controls) {
    std::array<HoldButton, motion::holdCount> buttons{};
    for (std::size_t i = 0; i < holdButtons.size(); ++i)
        buttons[i] = {controls.*holdButtons[i].member, holdButtons[i].hold};
    return buttons;
}

} // namespace panel
