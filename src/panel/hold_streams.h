// SPDX-License-Identifier: MIT
#pragma once
// The four hold-to-rotate buttons: a press starts the button's stream in the motion engine
// (its frame at once, then every interval), the release ends it. A stream also ends when its
// button will not hear of the release (the focus went elsewhere, the button was disabled) and
// when the window loses activation; and while a stream runs, the display server is asked about
// every 100 ms whether a mouse button is still down, and only its answer keeps the stream
// going, so that a lost release, a display that stops answering or a stalled window each end
// the stream within the engine's confirmation time.

#include "motion/motion_engine.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

namespace panel {

class CommandButton;

struct HoldButton {
    CommandButton* button;
    motion::Hold hold;
};

// Asks the display server whether a mouse button is down, without waiting for its answer: the
// answer to one question is collected when the next is asked.
class PointerQuery {
public:
    virtual ~PointerQuery() = default;
    virtual void ask() = 0;
    // The answer to the last question, when it has come: whether a button was down.
    virtual std::optional<bool> answer() = 0;
    // The query for the display the application runs on; null where the display cannot be
    // asked (the window thread's own knowledge of the hold confirms it then).
    static std::unique_ptr<PointerQuery> forDisplay();
};

class HoldStreams : public QObject {
    Q_OBJECT
public:
    // Every stream also ends when `window` loses activation or is minimised: the release may
    // then go elsewhere.
    HoldStreams(const std::array<HoldButton, motion::holdCount>& buttons,
                motion::MotionEngine& engine, QWidget* window);
    ~HoldStreams() override;

    void endAll();
    // The buttons can be pressed only while the port is open; closing it ends every stream.
    void setPortOpen(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onPressed(const HoldButton& held);
    void onReleased(const HoldButton& held);
    void confirm();

    std::array<HoldButton, motion::holdCount> buttons_;
    motion::MotionEngine& engine_;
    std::array<bool, motion::holdCount> held_{};
    QTimer confirmation_;
    std::unique_ptr<PointerQuery> pointer_;
    QWidget* window_;
};

} // namespace panel
