// SPDX-License-Identifier: MIT
#pragma once
// What the window tells assistive technology (screen readers): a name for every control that
// the operator works or reads, by the caption the eye would use, and a description of what it
// takes or does. The window has no tooltips; the unit and range of each entry are given here.
// The read-outs offer their text and number, the two lists their current text.

#include <QString>

class QWidget;

namespace panel {

class CommandButton;
class Shape;
struct PanelControls;

// Names and describes the window's controls.
void describeControls(const PanelControls& controls);

// The port indicator's name is the port's state.
void describePortState(Shape* indicator, bool open);

// The direction buttons say which direction is selected: the selected one is disabled, and the
// Tab key reaches only the other, which would otherwise name its own direction alone.
void describeDirection(CommandButton* leftButton, CommandButton* rightButton, bool leftSelected);

// Tells assistive technology what a read-out shows now, if that changed since it was last told:
// the new text (AT-SPI text-changed) and the new number (value-changed). A run calls it a few
// times a second and once at its end, not at every step, which no listener could follow.
void announceValue(QWidget* readout);

// Where the last run ended, in the description of "Start": "Пуск закончен: шаг 3000, пройдено
// 30000 мм." Given before the focus comes back from "Stop" to "Start" at the end, it is spoken
// once, with "Start"; the read-outs themselves are read only where the operator goes to them.
// With no step it forgets the last run, at the next start.
void describeRunEnd(CommandButton* startButton, const QString& step = {},
                    const QString& distance = {});

} // namespace panel
