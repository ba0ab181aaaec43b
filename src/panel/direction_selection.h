// SPDX-License-Identifier: MIT
#pragma once
// The direction of the next step run. The selection shows in which of "<<" and ">>" is
// disabled (the one already chosen) and in the caption beside them; `direction` keeps it for
// the settings file as 1 for left and any other value for right.

#include <QObject>

#include <cstdint>

namespace panel {

class CommandButton;
class Label;

class DirectionSelection : public QObject {
    Q_OBJECT
public:
    DirectionSelection(CommandButton* leftButton, CommandButton* rightButton, Label* caption,
                       QObject* parent);

    std::int16_t direction() const { return direction_; }
    // As the settings file gives it: 1 selects left, any other value right.
    void setDirection(std::int16_t direction);
    // The direction byte of a run's frames, read from what the window shows.
    std::uint8_t wireByte() const;

private:
    void show(bool left);

    CommandButton* leftButton_;
    CommandButton* rightButton_;
    Label* caption_;
    std::int16_t direction_ = 0;
};

} // namespace panel
