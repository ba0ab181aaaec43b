// SPDX-License-Identifier: MIT
#pragma once
// The direction of the next step run. The selection shows in which of "<<" and ">>" is
// disabled (the one already chosen) and in the caption beside them; `direction` keeps it for
// the settings file as 1 for left and any other value for right.

#include "protocol/motion_frame.h"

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
    // The selected direction: left exactly while `direction` is 1.
    protocol::Direction selected() const {
        return direction_ == 1 ? protocol::Direction::Left : protocol::Direction::Right;
    }

private:
    void show(bool left);

    CommandButton* leftButton_;
    CommandButton* rightButton_;
    Label* caption_;
    std::int16_t direction_ = 0;
};

} // namespace panel
