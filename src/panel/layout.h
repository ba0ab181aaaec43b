// SPDX-License-Identifier: MIT
#pragma once
// The window's layout as data: every control with its object name, the member of the window's
// controls it fills, kind, container, caption, place and size, font, colours, picture and
// enabled flag, in the order in which the window creates them. build() turns the table into the
// controls and hands them over typed; nothing finds a control by its name afterwards.

#include "controls.h"

#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <span>
#include <variant>

namespace panel::layout {

// The window's client area: 8055 x 3495 twips.
inline constexpr QSize windowSize{537, 233};

// The layout is given in twips; 15 twips make one logical pixel.
struct Twips {
    int left = 0, top = 0, width = 0, height = 0;
    QRect pixels() const { return {left / 15, top / 15, width / 15, height / 15}; }
};

enum class Kind {
    Frame,
    TextBox,
    Button,        // a plain command button
    PictureButton, // drawn in the button face colour, with its picture above the caption
    Label,         // sized to its caption
    FixedLabel,    // keeps its design size and wraps its caption
    Readout,       // a label that shows a number, which a run changes up to 60 times a second
    List,          // a drop-down list with an editable field
    Led,           // the filled circle that shows whether the port is open
    Outline,       // a rectangle outline around a read-out
};

// Arial 9.75 pt, Arial 12 pt, Courier New 18 pt bold, drawn in Liberation fonts of equal metrics.
enum class Font { Standard, Large, Readout };

// The design fills some frames, buttons and captions with the system's button face, menu or
// window colour; in the window's one palette these are one colour, the face.
enum class Colours {
    Default, // transparent: the parent shows through
    Opaque,  // the face colour, drawn opaque
};

// The member of PanelControls that a control fills, when it has one.
using Member =
    std::variant<std::monostate, Frame * PanelControls::*, ComboBox * PanelControls::*,
                 CommandButton * PanelControls::*, TextBox * PanelControls::*,
                 Label * PanelControls::*, Readout * PanelControls::*, Shape * PanelControls::*>;

struct Control {
    const char* name;
    Member member = {};
    Kind kind;
    const char* container = nullptr; // the window when none
    const char* caption = "";        // UTF-8; for a list, its field
    Twips where{};
    Font font = Font::Standard;
    Colours colours = Colours::Default;
    const char* picture = nullptr; // a file in the pictures resource
    bool enabled = true;
    Qt::Alignment alignment = {};
    bool typedField = false;            // a list whose typed text is a value, not only a pick
    QStringList (*entries)() = nullptr; // a list's entries (port_choices.h)
};

// The table, for the tests that check every control of it.
std::span<const Control> table();

// The window's own light colours, whatever the desktop's theme: the window is a fixed design.
// Message boxes and other windows of their own follow the desktop.
QPalette palette();

// Liberation Sans or Liberation Mono (Arial and Courier New where they are missing), sized in
// logical pixels, so that the fixed layout holds at any screen resolution.
QFont fontOf(Font font);

// The port indicator's fill: green while the port is open, red while it is closed.
QColor indicatorColour(bool open);

// The control a member holds.
QWidget* widgetOf(const PanelControls& controls, const Member& member);

// Creates every control of the table as a child of its container in the window, and returns
// them by their members.
PanelControls build(QWidget* window);

} // namespace panel::layout
