// SPDX-License-Identifier: MIT
#include "hold_streams.h"

#include "widgets.h"

#include <QEvent>

#include <algorithm>

namespace panel {
namespace {
constexpr int confirmationIntervalMs = 100;
}

HoldStreams::HoldStreams(const std::array<HoldButton, motion::holdCount>& buttons,
                         motion::MotionEngine& engine, QWidget* window)
    : QObject(window), buttons_(buttons), engine_(engine), pointer_(PointerQuery::forDisplay()),
      window_(window) {
    window_->installEventFilter(this);
    for (const HoldButton& held : buttons_) {
        connect(held.button, &CommandButton::mouseDown, this, [this, &held] { onPressed(held); });
        connect(held.button, &CommandButton::mouseUp, this, [this, &held] { onReleased(held); });
        connect(held.button, &CommandButton::mouseLost, this, [this, &held] { onReleased(held); });
    }
    connect(&confirmation_, &QTimer::timeout, this, &HoldStreams::confirm);
}

HoldStreams::~HoldStreams() = default;

// A motor must never turn on after the operator let go.
bool HoldStreams::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ &&
        ((event->type() == QEvent::ActivationChange && !window_->isActiveWindow()) ||
         (event->type() == QEvent::WindowStateChange &&
          (window_->windowState() & Qt::WindowMinimized))))
        endAll();
    return false;
}

void HoldStreams::onPressed(const HoldButton& held) {
    // A press on a button whose stream runs changes nothing, not even its schedule.
    if (!engine_.press(held.hold))
        return;
    held_[std::size_t(held.hold)] = true;
    if (!confirmation_.isActive()) {
        if (pointer_)
            pointer_->ask();
        confirmation_.start(confirmationIntervalMs);
    }
}

void HoldStreams::onReleased(const HoldButton& held) {
    engine_.release(held.hold);
    held_[std::size_t(held.hold)] = false;
    if (std::none_of(held_.begin(), held_.end(), [](bool h) { return h; }))
        confirmation_.stop();
}

void HoldStreams::setPortOpen(bool open) {
    if (!open)
        endAll();
    for (const HoldButton& held : buttons_)
        held.button->setEnabled(open);
}

void HoldStreams::endAll() {
    engine_.releaseAll();
    held_.fill(false);
    confirmation_.stop();
}

void HoldStreams::confirm() {
    if (!pointer_) {
        engine_.confirmHolds();
        return;
    }
    if (const std::optional<bool> down = pointer_->answer(); down && *down)
        engine_.confirmHolds();
    pointer_->ask();
}

} // namespace panel
