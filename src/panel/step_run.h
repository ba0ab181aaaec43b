// SPDX-License-Identifier: MIT
#pragma once
// The counted step run: Start checks the entries and fixes the run's frame, each tick sends one
// step and shows it in the read-outs, and the run ends after its last step or on Stop.

#include <QElapsedTimer>
#include <QObject>

#include <cstdint>

class QLineEdit;

namespace serial {
class SerialLine;
}
namespace timing {
class PeriodicTimer;
}

namespace panel {

class CommandButton;
class DirectionSelection;
class Label;
class OperatorMessages;

struct RunControls {
    CommandButton* startButton;
    CommandButton* stopButton;
    timing::PeriodicTimer* stepTimer;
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
    std::uint8_t countLow = 0;
    std::uint8_t countHigh = 0;
    std::uint8_t runDirectionByte = 0;
    std::int64_t stepIndex = 0;
};

class StepRun : public QObject {
    Q_OBJECT
public:
    StepRun(const RunControls& controls, const DirectionSelection& direction,
            serial::SerialLine& line, const OperatorMessages& messages, QObject* parent);

    const RunState& state() const { return state_; }
    bool isRunning() const;
    // Ends a run in progress; what it has sent still goes out.
    void end();
    // Ends a run in progress at once: the frames still queued for the line are dropped, and
    // the steps they carried no longer count, so that the read-outs show the last step the
    // drive gets.
    void stop();

private:
    void onStartClicked();
    void onTick();
    void showProgress();

    RunControls controls_;
    const DirectionSelection& direction_;
    serial::SerialLine& line_;
    const OperatorMessages& messages_;
    RunState state_;
    QElapsedTimer announced_;
};

} // namespace panel
