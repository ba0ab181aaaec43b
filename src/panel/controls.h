// SPDX-License-Identifier: MIT
#pragma once
// The window's controls, as the layout builds them: one typed member each. Each control also
// carries its object name from the layout table (layout.cpp), by which the window's structure
// is known; that table is the one place that pairs a name with its member.

namespace panel {

class ComboBox;
class CommandButton;
class Frame;
class Label;
class Readout;
class Shape;
class TextBox;

// The serial line and the streams' timing are not controls: the motion engine holds them, on a
// thread of its own (motion/motion_engine.h).
struct PanelControls {
    Frame* portFrame;           // "COM - порт": the port column
    Frame* holdFrame;           // "Управление": the hold-to-rotate buttons
    Frame* runFrame;            // "Шаговый режим": the step run
    ComboBox* portList;         // the port, by its number (port_choices.h)
    ComboBox* baudList;         // the baud rate; a rate typed into its field is used
    CommandButton* openButton;  // "Открыть порт"
    CommandButton* closeButton; // "Закрыть порт"
    Shape* portIndicator;       // red while the port is closed, green while open

    CommandButton* coarseLeftButton;  // "ВРАЩАТЬ НАЛЕВО": 50 steps left every 120 ms
    CommandButton* coarseRightButton; // "ВРАЩАТЬ НАПРАВО": 50 steps right every 120 ms
    CommandButton* fineLeftButton;    // the left "ПЛАВНО": 8 steps left every 100 ms
    CommandButton* fineRightButton;   // the right "ПЛАВНО": 8 steps right every 100 ms

    TextBox* stepCountBox;               // "Число шагов": the number of steps of a run
    TextBox* stepPeriodBox;              // "Период шагов,мс": the step period in ms
    TextBox* stepLengthBox;              // "Длина шага,мм": the step length in mm
    TextBox* stepsPerMmBox;              // "Число шагов на мм": motor steps per mm
    Label* stepCountCaption;             // the captions that name those four entries
    Label* stepPeriodCaption;            //
    Label* stepLengthCaption;            //
    Label* stepsPerMmCaption;            //
    CommandButton* leftDirectionButton;  // "<<": selects left; disabled while left is selected
    CommandButton* rightDirectionButton; // ">>": selects right; disabled while right is selected
    Label* directionCaption;     // "Налево" or "Направо", the selected direction
    CommandButton* startButton;  // "Start": starts a run
    CommandButton* stopButton;   // "Stop": ends a run; Esc clicks it
    Readout* currentStepReadout; // the current step of a run
    Readout* distanceReadout;    // the distance travelled, in mm
};

} // namespace panel
