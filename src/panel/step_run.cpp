// SPDX-License-Identifier: MIT
#include "step_run.h"

#include "accessibility.h"
#include "direction_selection.h"
#include "entry_limits.h"
#include "numbers/numbers.h"
#include "operator_messages.h"
#include "protocol/motion_frame.h"
#include "widgets.h"

#include <QLineEdit>
#include <QShortcut>

#include <cmath>

namespace panel {
namespace {
// The read-outs follow a run at the screen's pace, whatever its period.
constexpr int followIntervalMs = 16;
} // namespace

StepRun::StepRun(const RunControls& controls, const DirectionSelection& direction,
                 motion::MotionEngine& engine, const OperatorMessages& messages, QObject* parent)
    : QObject(parent), controls_(controls), direction_(direction), engine_(engine),
      messages_(messages) {
    connect(controls_.startButton, &QPushButton::clicked, this, &StepRun::onStartClicked);
    connect(controls_.stopButton, &QPushButton::clicked, this, &StepRun::stop);
    connect(controls_.stepCountBox, &QLineEdit::textChanged, this, &StepRun::onStepCountEdited);
    connect(&engine_, &motion::MotionEngine::runEnded, this, &StepRun::onRunEnded);
    connect(&follow_, &QTimer::timeout, this, &StepRun::followProgress);
    // Esc is the window's cancel key: it clicks "Stop" while "Stop" can be clicked.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), controls_.stopButton->window());
    connect(cancel, &QShortcut::activated, this, [stop = controls_.stopButton] {
        if (stop->isEnabled())
            stop->click();
    });
}

RunState StepRun::state() const {
    RunState state = fixed_;
    state.stepIndex = engine_.progress().stepIndex;
    return state;
}

void StepRun::onStartClicked() {
    if (isRunning())
        return;
    // Entries the timer or the frame cannot carry are refused before anything changes.
    const double periodEntry = numbers::leadingNumber(controls_.stepPeriodBox->text());
    const auto period = numbers::roundedToInt32(periodEntry);
    if (!period || !stepPeriodRange.holds(*period)) {
        messages_.report(OperatorMessages::Kind::StartRefused,
                         QStringLiteral("Пуск не выполнен: «Период шагов,мс» равен %1, а допустимо "
                                        "%2 мс.")
                             .arg(numbers::displayText(periodEntry), stepPeriodRange.text()));
        return;
    }
    const double count = std::floor(numbers::leadingNumber(controls_.stepLengthBox->text()) *
                                    numbers::leadingNumber(controls_.stepsPerMmBox->text()));
    if (!motorStepsRange.holds(count)) {
        messages_.report(
            OperatorMessages::Kind::StartRefused,
            QStringLiteral("Пуск не выполнен: «Длина шага,мм» × «Число шагов на мм» даёт %1 "
                           "шагов двигателя на шаг, а допустимо %2.")
                .arg(numbers::displayText(count), motorStepsRange.text()));
        return;
    }
    describeRunEnd(controls_.startButton);
    controls_.startButton->setEnabled(false);
    controls_.stopButton->setEnabled(true);
    fixed_.motorSteps = static_cast<std::int16_t>(count);
    shown_ = 0;
    run_ = engine_.startRun({*protocol::encodeMotion(fixed_.motorSteps, direction_.selected()),
                             *period, numbers::leadingNumber(controls_.stepCountBox->text())});
    follow_.start(followIntervalMs);
}

// The number of steps is read at every step: an edit lengthens or shortens the run from the
// next one.
void StepRun::onStepCountEdited() {
    if (isRunning())
        engine_.setStepLimit(numbers::leadingNumber(controls_.stepCountBox->text()));
}

void StepRun::followProgress() {
    const motion::RunProgress progress = engine_.progress();
    if (progress.run == run_ && progress.stepShown > 0 && progress.stepShown != shown_)
        show(progress.stepShown);
}

void StepRun::onRunEnded(motion::RunEnd why, const motion::RunProgress& progress) {
    if (progress.run != run_)
        return;
    finish(progress);
    if (why == motion::RunEnd::Completed)
        return;
    messages_.report(
        OperatorMessages::Kind::RunStopped,
        why == motion::RunEnd::LineBehind
            ? QStringLiteral("Пуск остановлен на шаге %1: линия к приводу не успевает за "
                             "периодом шагов. Увеличьте период или скорость порта.")
                  .arg(progress.stepShown)
            : QStringLiteral("Пуск остановлен на шаге %1: порт не принял кадр.")
                  .arg(progress.stepShown));
}

void StepRun::stop() {
    if (!isRunning())
        return;
    finish(engine_.stop());
}

void StepRun::setPortOpen(bool open) {
    if (!open) {
        stop();
        controls_.stopButton->setEnabled(false);
    }
    controls_.startButton->setEnabled(open);
}

void StepRun::finish(const motion::RunProgress& progress) {
    run_ = 0;
    follow_.stop();
    // Exactly where the run stood: its last step, or the last one the drive gets after a stop
    // dropped the queued frames.
    if (progress.stepShown != shown_) {
        announced_.invalidate();
        show(progress.stepShown);
    }
    // Before the focus goes from "Stop" to "Start", so that it is heard with "Start".
    describeRunEnd(controls_.startButton, controls_.currentStepReadout->text(),
                   controls_.distanceReadout->text());
    controls_.stopButton->setEnabled(false);
    controls_.startButton->setEnabled(true);
}

void StepRun::show(std::int64_t step) {
    shown_ = step;
    const double index = static_cast<double>(step);
    controls_.currentStepReadout->setCaption(numbers::displayText(index));
    controls_.distanceReadout->setCaption(
        numbers::displayText(index * numbers::leadingNumber(controls_.stepLengthBox->text())));
    // A screen reader hears of the read-outs a few times a second, and at once at the end.
    if (!announced_.isValid() || announced_.hasExpired(250) || !isRunning()) {
        announceValue(controls_.currentStepReadout);
        announceValue(controls_.distanceReadout);
        announced_.start();
    }
}

} // namespace panel
