// SPDX-License-Identifier: MIT
#pragma once
// The four hold-to-rotate buttons: a press sends the button's frame at once and starts its
// timer, which sends the frame again every interval until the release. A stream also ends when
// its button will not hear of the release (the focus went elsewhere, the button was disabled)
// and when the window loses activation, so that the motor never turns after the operator let go.

#include "protocol/motion_frame.h"

#include <QObject>

#include <array>

namespace serial {
class SerialLine;
}
namespace timing {
class PeriodicTimer;
}

namespace panel {

class CommandButton;

struct HoldStream {
    CommandButton* button;
    timing::PeriodicTimer* timer;
    protocol::MotionFrame frame;
};

class HoldStreams : public QObject {
    Q_OBJECT
public:
    HoldStreams(const std::array<HoldStream, 4>& streams, serial::SerialLine& line,
                QObject* parent);

    void endAll();

private:
    void onPressed(const HoldStream& stream);

    std::array<HoldStream, 4> streams_;
    serial::SerialLine& line_;
};

} // namespace panel
