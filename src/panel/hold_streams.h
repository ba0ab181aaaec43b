// SPDX-License-Identifier: MIT
#pragma once
// The hold-to-rotate buttons (hold_buttons.h): a press starts the button's stream in the motion
// engine (its frame at once, then every interval), the release ends it. A stream also ends when its
// button will not hear of the release (the focus went elsewhere, the button was disabled) and
// when the window loses activation; and while a stream runs, the display server is asked every
// 100 ms whether a mouse button is still down, whether or not its last answer has come, and
// only its answers keep the stream going, so that a lost release, a display that stops
// answering or a stalled window each end the stream within the engine's confirmation time,
// which follows the display's round trip. A stream that ended so is noted in the log at once
// and told to the operator once the button is let go.

#include "confirmation_time.h"
#include "hold_buttons.h"
#include "motion/motion_engine.h"
#include "pointer_query.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <memory>

namespace panel {

class OperatorMessages;

class HoldStreams : public QObject {
    Q_OBJECT
public:
    // Every stream also ends when `window` loses activation or is minimised: the release may
    // then go elsewhere.
    HoldStreams(const std::array<HoldButton, motion::holdCount>& buttons,
                motion::MotionEngine& engine, OperatorMessages& messages, QWidget* window);
    ~HoldStreams() override;

    void endAll();
    // The buttons can be pressed only while the port is open; closing it ends every stream.
    void setPortOpen(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onPressed(const HoldButton& held);
    void onReleased(const HoldButton& held);
    void ask();
    void collect();
    void onLapsed(const motion::HoldLapse& lapse);
    void tellLapsed(motion::Hold hold);
    bool anyHeld() const;

    std::array<HoldButton, motion::holdCount> buttons_;
    motion::MotionEngine& engine_;
    OperatorMessages& messages_;
    std::array<bool, motion::holdCount> held_{};
    // Ended for want of confirmation while held, not yet told.
    std::array<bool, motion::holdCount> lapsed_{};
    QTimer asking_;
    QTimer collecting_;
    std::unique_ptr<PointerQuery> pointer_;
    ConfirmationTime confirmationTime_;
    QWidget* window_;
};

} // namespace panel
