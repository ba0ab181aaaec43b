// SPDX-License-Identifier: MIT
#include "step_run.h"

#include "accessibility.h"
#include "direction_selection.h"
#include "numbers/numbers.h"
#include "operator_messages.h"
#include "protocol/motion_frame.h"
#include "serial/serial_line.h"
#include "timing/periodic_timer.h"
#include "widgets.h"

#include <QLineEdit>

#include <algorithm>
#include <limits>

namespace panel {

StepRun::StepRun(const RunControls& controls, const DirectionSelection& direction,
                 serial::SerialLine& line, const OperatorMessages& messages, QObject* parent)
    : QObject(parent), controls_(controls), direction_(direction), line_(line),
      messages_(messages) {
    connect(controls_.startButton, &QPushButton::clicked, this, &StepRun::onStartClicked);
    connect(controls_.stepTimer, &timing::PeriodicTimer::timeout, this, &StepRun::onTick);
    connect(controls_.stopButton, &QPushButton::clicked, this, &StepRun::stop);
}

bool StepRun::isRunning() const {
    return controls_.stepTimer->isActive();
}

void StepRun::onStartClicked() {
    if (isRunning())
        return;
    // Entries the timer or the frame cannot carry are refused before anything changes.
    const double periodEntry = numbers::leadingNumber(controls_.stepPeriodBox->text());
    const auto period = numbers::roundedToInt32(periodEntry);
    if (!period || *period < 1) {
        messages_.report(OperatorMessages::Kind::StartRefused,
                         QStringLiteral("Пуск не выполнен: «Период шагов,мс» равен %1, а допустимо "
                                        "от 1 до %2 мс.")
                             .arg(numbers::displayText(periodEntry))
                             .arg(std::numeric_limits<std::int32_t>::max()));
        return;
    }
    const double count = numbers::floored(numbers::leadingNumber(controls_.stepLengthBox->text()) *
                                          numbers::leadingNumber(controls_.stepsPerMmBox->text()));
    if (!(count >= 0 && count <= protocol::maxMotorSteps)) {
        messages_.report(
            OperatorMessages::Kind::StartRefused,
            QStringLiteral("Пуск не выполнен: «Длина шага,мм» × «Число шагов на мм» даёт %1 "
                           "шагов двигателя на шаг, а допустимо от 0 до %2.")
                .arg(numbers::displayText(count))
                .arg(protocol::maxMotorSteps));
        return;
    }
    controls_.startButton->setEnabled(false);
    controls_.stopButton->setEnabled(true);
    controls_.stepTimer->setInterval(*period);
    controls_.stepTimer->start();
    state_.motorSteps = static_cast<std::int16_t>(count);
    // Only the count bytes are kept; the direction byte is the run's own.
    const protocol::MotionFrame counted =
        *protocol::encodeMotion(state_.motorSteps, protocol::Direction::Left);
    state_.countLow = counted[0];
    state_.countHigh = counted[1];
    state_.runDirectionByte = direction_.wireByte();
    state_.stepIndex = 0;
}

void StepRun::onTick() {
    ++state_.stepIndex;
    const double stepTotal = numbers::leadingNumber(controls_.stepCountBox->text());
    if (!(static_cast<double>(state_.stepIndex) <= stepTotal)) {
        end();
        return;
    }
    // A step counts once its frame is on its way: one that the line cannot take ends the run.
    const auto sent =
        line_.write(protocol::frameOf(state_.countLow, state_.countHigh, state_.runDirectionByte));
    if (sent != serial::WriteResult::Sent) {
        // A port lost in the write has ended the run and said so already.
        if (!line_.isOpen())
            return;
        end();
        messages_.report(
            OperatorMessages::Kind::RunStopped,
            sent == serial::WriteResult::BufferFull
                ? QStringLiteral("Пуск остановлен на шаге %1: линия к приводу не успевает за "
                                 "периодом шагов. Увеличьте период или скорость порта.")
                      .arg(state_.stepIndex)
                : QStringLiteral("Пуск остановлен на шаге %1: порт не принял кадр.")
                      .arg(state_.stepIndex));
        return;
    }
    showProgress();
}

void StepRun::showProgress() {
    const double index = static_cast<double>(state_.stepIndex);
    controls_.currentStepReadout->setCaption(numbers::displayText(index));
    controls_.distanceReadout->setCaption(
        numbers::displayText(index * numbers::leadingNumber(controls_.stepLengthBox->text())));
    // A screen reader hears of the read-outs a few times a second, not at every step.
    if (!announced_.isValid() || announced_.hasExpired(250) || !isRunning()) {
        announceValue(controls_.currentStepReadout);
        announceValue(controls_.distanceReadout);
        announced_.start();
    }
}

// Stop: the motor halts after the frame already on its way, not after a queue of them.
void StepRun::stop() {
    if (!isRunning())
        return;
    end();
    const int dropped = line_.discardPending();
    if (dropped == 0)
        return;
    state_.stepIndex = std::max<std::int64_t>(0, state_.stepIndex - dropped);
    showProgress();
}

// A run that ends by itself, or because the line fell behind, lets every step it counted go
// out; closing the port drops what is still queued.
void StepRun::end() {
    controls_.stepTimer->stop();
    controls_.stopButton->setEnabled(false);
    controls_.startButton->setEnabled(true);
}

} // namespace panel
