// SPDX-License-Identifier: MIT
#include "hold_streams.h"

#include "serial/serial_line.h"
#include "timing/periodic_timer.h"
#include "widgets.h"

namespace panel {

HoldStreams::HoldStreams(const std::array<HoldStream, 4>& streams, serial::SerialLine& line,
                         QObject* parent)
    : QObject(parent), streams_(streams), line_(line) {
    for (const HoldStream& stream : streams_) {
        timing::PeriodicTimer* timer = stream.timer;
        connect(stream.button, &CommandButton::mouseDown, this,
                [this, &stream] { onPressed(stream); });
        connect(stream.button, &CommandButton::mouseUp, timer, &timing::PeriodicTimer::stop);
        connect(stream.button, &CommandButton::mouseLost, timer, &timing::PeriodicTimer::stop);
        connect(timer, &timing::PeriodicTimer::timeout, this,
                [this, &stream] { line_.write(stream.frame); });
    }
}

void HoldStreams::onPressed(const HoldStream& stream) {
    if (stream.timer->isActive())
        return;
    line_.write(stream.frame);
    stream.timer->start();
}

void HoldStreams::endAll() {
    for (const HoldStream& stream : streams_)
        stream.timer->stop();
}

} // namespace panel
