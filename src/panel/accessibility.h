// SPDX-License-Identifier: MIT
#pragma once
// What the window tells assistive technology (screen readers): a name for every control that
// the operator works or reads, by the caption the eye would use, and a description of what it
// takes or does. The window has no tooltips; the unit and range of each entry are given here.
// The read-outs offer their text and number, the two lists their current text.

class QWidget;

namespace panel {

class Shape;
struct PanelControls;

// Names and describes the window's controls.
void describeControls(const PanelControls& controls);

// The port indicator's name is the port's state.
void describePortState(Shape* indicator, bool open);

// Tells assistive technology what a read-out shows now, if that changed since it was last told:
// the new text (AT-SPI text-changed) and the new number (value-changed). A run calls it a few
// times a second and once at its end, not at every step, which no listener could follow.
void announceValue(QWidget* readout);

} // namespace panel
