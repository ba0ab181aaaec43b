// SPDX-License-Identifier: MIT
#pragma once
// The counted step run: Start checks the entries and fixes the run's frame, and the motion
// engine sends one step per period; the read-outs follow the run at most 60 times a second and
// show exactly where it stood at its end. The run ends after its last step, on Stop or Esc, or
// when the line cannot keep up.

#include "motion/motion_engine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

class QLineEdit;

namespace panel {

class CommandButton;
class DirectionSelection;
class Label;
class OperatorMessages;

struct RunControls {
    CommandButton* startButton;
    CommandButton* stopButton;
    QLineEdit* stepCountBox;
    QLineEdit* stepPeriodBox;
    QLineEdit* stepLengthBox;
    QLineEdit* stepsPerMmBox;
    Label* currentStepReadout;
    Label* distanceReadout;
};

// What Start fixes for the whole run, and how far the run has come.
struct RunState {
    std::int16_t motorSteps = 0;
    std::int64_t stepIndex = 0;
};

class StepRun : public QObject {
    Q_OBJECT
public:
    StepRun(const RunControls& controls, const DirectionSelection& direction,
            motion::MotionEngine& engine, const OperatorMessages& messages, QObject* parent);

    RunState state() const;
    bool isRunning() const { return run_ != 0; }
    // Ends a run in progress at once: no frame of it follows, the frames still queued for the
    // line are dropped, and the read-outs show the last step the drive gets.
    void stop();
    // Start can be clicked only while the port is open; closing it ends the run.
    void setPortOpen(bool open);

private:
    void onStartClicked();
    void onStepCountEdited();
    void onRunEnded(motion::RunEnd why, const motion::RunProgress& progress);
    void followProgress();
    void finish(const motion::RunProgress& progress);
    void show(std::int64_t step);

    RunControls controls_;
    const DirectionSelection& direction_;
    motion::MotionEngine& engine_;
    const OperatorMessages& messages_;
    RunState fixed_;
    std::uint64_t run_ = 0;  // the engine's number of the run in progress; 0 when idle
    std::int64_t shown_ = 0; // the step the read-outs show for this run; 0 before its first
    QTimer follow_;
    QElapsedTimer announced_;
};

} // namespace panel
