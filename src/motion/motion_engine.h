// SPDX-License-Identifier: MIT
#pragma once
// The motion engine: every stream of frames to the drive, timed on a thread of its own, so that
// nothing the window or the display does (a paint, a message box, a display server that stops
// answering) moves a frame. It owns the open serial line and the streams' schedules: the step
// run and the four hold streams.
//
// The window thread commands and observes, through this object, which lives on the window
// thread:
// - commands (open, close, start, stop, the step limit, press, release, confirm) each run to
//   completion inside the call, in a short critical section under the engine's one lock; the
//   engine thread takes the same lock only while it sends what is due. The lock is never held
//   across anything slow: no paint, no message, no wait (an open, which may take a while to
//   look at the device and its locks, holds it while no stream can run);
// - the run's progress is a snapshot of atomic counters, read without the lock;
// - what the engine decides by itself (a run that ended, a device that was lost, a hold that
//   lapsed) comes as a signal, queued to the window thread, after the write that found it has
//   returned.
// The engine thread never waits for the window thread: a hold stream whose hold the window has
// not confirmed for the confirmation time ends by itself, so that a stalled window or display
// never leaves the motor turning.

#include "protocol/motion_frame.h"
#include "serial/line_settings.h"
#include "serial/open_result.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace motion {

// A hold-to-rotate stream: its frame at the press, then again every interval until the release.
struct HoldStream {
    protocol::MotionFrame frame;
    std::chrono::milliseconds interval;
};

enum class Hold { CoarseLeft, CoarseRight, FineLeft, FineRight };
inline constexpr int holdCount = 4;

// 50 motor steps every 120 ms for the rotate pair, 8 every 100 ms for the fine ("ПЛАВНО") pair.
inline constexpr std::array<HoldStream, holdCount> holdStreams{{
    {protocol::rotateLeftFrame, std::chrono::milliseconds(120)},
    {protocol::rotateRightFrame, std::chrono::milliseconds(120)},
    {protocol::fineLeftFrame, std::chrono::milliseconds(100)},
    {protocol::fineRightFrame, std::chrono::milliseconds(100)},
}};
static_assert(holdCount == int(Hold::FineRight) + 1, "one stream for each hold");
static_assert(holdStreams[std::size_t(Hold::CoarseLeft)].frame == protocol::rotateLeftFrame &&
                  holdStreams[std::size_t(Hold::CoarseRight)].frame == protocol::rotateRightFrame &&
                  holdStreams[std::size_t(Hold::FineLeft)].frame == protocol::fineLeftFrame &&
                  holdStreams[std::size_t(Hold::FineRight)].frame == protocol::fineRightFrame,
              "the streams are in the order of Hold");

// The stream of a hold.
constexpr const HoldStream& holdStream(Hold hold) {
    return holdStreams[std::size_t(hold)];
}

// How long a hold may go unconfirmed: the window sets it from the display's round trip, within
// these bounds; until it does, the shortest.
inline constexpr std::chrono::milliseconds holdConfirmationTimeout{250};
inline constexpr std::chrono::milliseconds longestHoldConfirmationTimeout{1000};

// The port to open: its number, its line settings, where COMn links are looked for, and the
// bytes the serial layer may hold for the line.
struct PortRequest {
    int portNumber = 1;
    serial::LineSettings line;
    QString linkFolder;
    int outBufferSize = 100;
};

struct RunRequest {
    protocol::MotionFrame frame{};
    int periodMs = 1;
    // The step total: a tick past it ends the run. Read afresh at every tick.
    double stepLimit = 0;
};

// Why a run ended without a stop.
enum class RunEnd {
    Completed,  // the tick after the last step
    LineBehind, // the line could not take the next frame within the output bound
    Refused,    // the device would not take the frame
};

// A hold stream that ended because it went unconfirmed for longer than the time allowed.
struct HoldLapse {
    Hold hold{};
    std::chrono::milliseconds unconfirmed{}; // since the last confirmation, when it was noticed
    std::chrono::milliseconds allowed{};
};

struct RunProgress {
    std::uint64_t run = 0;      // which run: each start counts one more
    std::int64_t stepIndex = 0; // the ticks of the run, with the closing tick
    std::int64_t stepShown = 0; // the last step whose frame was handed to the line
    bool running = false;
};

class MotionEngine : public QObject {
    Q_OBJECT
public:
    explicit MotionEngine(QObject* parent = nullptr);
    ~MotionEngine() override;

    // The port. Close ends every stream and drops the frames still queued, whole.
    serial::OpenResult open(const PortRequest& request);
    void close();
    bool isOpen() const;
    // What the last open asked for: the port number and the line settings ("9600,N,8,1"); the
    // port as the operator knows it.
    int commPort() const;
    QString settings() const;
    QString devicePath() const;
    // The bytes written and not yet on the line, and the frames queued for their time.
    std::int64_t bytesWaiting() const;
    int framesQueued() const;

    // The step run. Start fixes the frame and the period; the first frame leaves one period
    // later. Stop ends the run at once: no frame of it follows once stop() returns, the frames
    // still queued are dropped, and the progress it returns counts only the steps handed on.
    // Returns the run's number.
    std::uint64_t startRun(const RunRequest& request);
    void setStepLimit(double stepLimit);
    RunProgress stop();
    RunProgress progress() const;

    // The hold streams. A press sends the frame before it returns and starts the stream, unless
    // the stream runs already (then false). confirmHolds() says that the display saw a button
    // down at `seenAt` (when the question it answered was asked: never later than that); a hold
    // goes on while its last confirmation is no older than the confirmation time. Once a hold
    // has gone unconfirmed for longer, on the engine's own clock, it has lapsed: it ends, and a
    // confirmation that comes later does not bring it back, whether the window, the display or
    // the whole process (stopped with SIGSTOP) was late.
    bool press(Hold hold);
    void release(Hold hold);
    void releaseAll();
    void
    confirmHolds(std::chrono::steady_clock::time_point seenAt = std::chrono::steady_clock::now());
    // Kept within holdConfirmationTimeout and longestHoldConfirmationTimeout.
    void setHoldConfirmationTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds confirmationTimeout() const;
    bool isStreaming(Hold hold) const;

signals:
    // Queued to the window thread; a stop that came first makes it stale (see progress.run).
    void runEnded(motion::RunEnd why, motion::RunProgress progress);
    // The device failed while open; the port is closed and every stream has ended.
    void lost(const serial::LossReason& reason);
    // Queued to the window thread: a hold's stream ended for want of confirmation.
    void holdLapsed(motion::HoldLapse lapse);

private:
    // On the window's thread: what the engine's thread decided since the last call.
    Q_INVOKABLE void deliverEvents();

    class Worker;
    std::unique_ptr<Worker> worker_;
};

} // namespace motion
