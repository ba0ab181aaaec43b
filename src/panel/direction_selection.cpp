// SPDX-License-Identifier: MIT
#include "direction_selection.h"

#include "accessibility.h"
#include "widgets.h"

namespace panel {

// Turns clicks on two buttons into one stored direction and shows it. Both clicks and outside
// callers pass through setDirection, which updates buttons, caption and accessible descriptions
// together; construction alone leaves the widgets as they were.
DirectionSelection::DirectionSelection(CommandButton* leftButton, CommandButton* rightButton,
                                       Label* caption, QObject* parent)
    : QObject(parent), leftButton_(leftButton), rightButton_(rightButton), caption_(caption) {
    connect(leftButton_, &QPushButton::clicked, this, [this] { setDirection(1); });
    connect(rightButton_, &QPushButton::clicked, this, [this] { setDirection(0); });
}

void DirectionSelection::setDirection(std::int16_t direction) {
    // The number is kept as given: 7 shows as right and is still returned as 7.
    direction_ = direction;
    show(direction_ == 1);
}

void DirectionSelection::show(bool left) {
    leftButton_->setEnabled(!left);
    rightButton_->setEnabled(left);
    caption_->setCaption(left ? QStringLiteral("Налево") : QStringLiteral("Направо"));
    describeDirection(leftButton_, rightButton_, left);
}

} // namespace panel
