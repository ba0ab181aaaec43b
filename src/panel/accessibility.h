// SPDX-License-Identifier: MIT
#pragma once
// What the window tells assistive technology (screen readers): a name for every control that
// the operator works or reads, by the caption the eye would use, and a description of what it
// takes or does. The window has no tooltips; the unit and range of each entry are given here.

class QWidget;

namespace panel {

class Shape;

// Names and describes the window's controls, found by their object names.
void describeControls(QWidget* window);

// The port indicator's name is the port's state.
void describePortState(Shape* indicator, bool open);

// Tells assistive technology that a read-out shows a new value.
void announceValue(QWidget* readout);

} // namespace panel
