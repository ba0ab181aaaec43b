// SPDX-License-Identifier: MIT
#include "port_connection.h"

#include "accessibility.h"
#include "layout.h"
#include "motion/motion_engine.h"
#include "numbers/numbers.h"
#include "open_failure_message.h"
#include "operator_messages.h"
#include "port_choices.h"
#include "serial/device_path.h"
#include "widgets.h"

#include <QComboBox>
#include <QCoreApplication>

namespace panel {
// Turns the picks of port and rate into an open serial line and keeps the column's buttons and
// indicator in step with it. The pick handlers store the choice in portNumber_ and baudText_, and
// onOpenClicked() builds the line settings from them and hands these to the engine. openedPort_
// and openedDevice_ are kept apart from the picks, so a pick made while the port is open doesn't
// change the port that later messages name. The close button, closeIfOpen() and a lost device all
// end in close().
PortConnection::PortConnection(const PortControls& controls, motion::MotionEngine& engine,
                               const OperatorMessages& messages, QString linkFolder,
                               QObject* parent)
    : QObject(parent), controls_(controls), engine_(engine), messages_(messages),
      linkFolder_(std::move(linkFolder)) {
    connect(controls_.portList, &QComboBox::activated, this, &PortConnection::onPortPicked);
    connect(controls_.baudList, &QComboBox::activated, this, &PortConnection::onBaudPicked);
    // The baud rate follows typing as well as picks: a rate not in the list is used as typed.
    connect(controls_.baudList, &QComboBox::editTextChanged, this, &PortConnection::onBaudPicked);
    connect(controls_.openButton, &QPushButton::clicked, this, &PortConnection::onOpenClicked);
    connect(controls_.closeButton, &QPushButton::clicked, this, &PortConnection::onCloseClicked);
    connect(&engine_, &motion::MotionEngine::lost, this, &PortConnection::onLineLost);
}

// QComboBox::activated is emitted for the user's own picks, not for setCurrentIndex(), so the
// handler is called here; without it portNumber_ would keep its old value.
void PortConnection::pickPort(int index) {
    controls_.portList->setCurrentIndex(index);
    onPortPicked();
}

void PortConnection::pickBaud(int index) {
    controls_.baudList->setCurrentIndex(index);
    onBaudPicked();
}

void PortConnection::startClosed() {
    controls_.closeButton->setEnabled(false);
}

void PortConnection::closeIfOpen() {
    // Without this check a window closed with no port open would still send portChanged(false) and
    // log a closing.
    if (engine_.isOpen())
        close();
}

void PortConnection::onPortPicked() {
    // Index 2 gives 3, for COM3; with nothing selected the index is -1 and the number 0.
    portNumber_ = controls_.portList->currentIndex() + 1;
}

void PortConnection::onBaudPicked() {
    baudText_ = controls_.baudList->currentText();
}

void PortConnection::onOpenClicked() {
    if (engine_.isOpen())
        return;
    const auto port = numbers::roundedToInt16(portNumber_);
    if (!port) {
        messages_.report(OperatorMessages::Kind::PortOpen,
                         QStringLiteral("Порт не открыт: номер порта %1 вне допустимого диапазона.")
                             .arg(numbers::displayText(portNumber_)));
        return;
    }
    // Set before the attempt, because portName() reads it for the failure message too.
    openedPort_ = *port;
    baudText_ = controls_.baudList->currentText();
    // The rate as typed or picked; no parity, 8 data bits, 1 stop bit. Nothing is ever read from
    // the drive: the serial layer reads whatever arrives and drops it, so no input buffer,
    // threshold or read length is set.
    const std::optional<serial::LineSettings> line = serial::LineSettings::withRate(baudText_);
    serial::OpenResult opened;
    if (line) {
        opened = engine_.open({*port, *line, linkFolder_});
    } else {
        // A rate that yields no line settings never reaches the engine; the result is filled in
        // here so that the check below reports it like any failed opening.
        opened.cause = serial::OpenCause::InvalidSettings;
        opened.devicePath = serial::devicePathForPort(*port, linkFolder_);
    }
    const QString lineSettings = line ? line->text() : QString();
    if (!opened.ok()) {
        messages_.report(OperatorMessages::Kind::PortOpen,
                         openFailureMessage(opened, {portName(), lineSettings, baudText_,
                                                     linkFolder_, serial::availableSerialDevices(),
                                                     QCoreApplication::applicationPid()}));
        return;
    }
    openedDevice_ = opened.devicePath;
    messages_.note(
        QStringLiteral("Порт %1 (%2) открыт: %3.").arg(portName(), openedDevice_, lineSettings));
    controls_.openButton->setEnabled(false);
    controls_.closeButton->setEnabled(true);
    controls_.indicator->setFillColor(layout::indicatorColour(true));
    describePortState(controls_.indicator, true);
    // Sent last, with the engine already open and the column showing it.
    emit portChanged(true);
}

void PortConnection::onCloseClicked() {
    if (!engine_.isOpen())
        return;
    close();
}

void PortConnection::close() {
    // Must come before engine_.close(), so that listeners stop their streams while the line still
    // exists.
    emit portChanged(false);
    engine_.close();
    messages_.note(QStringLiteral("Порт %1 закрыт.").arg(portName()));
    controls_.openButton->setEnabled(true);
    controls_.closeButton->setEnabled(false);
    controls_.indicator->setFillColor(layout::indicatorColour(false));
    describePortState(controls_.indicator, false);
}

void PortConnection::onLineLost(const serial::LossReason& reason) {
    // Closing first makes the message true when it appears. close() leaves openedPort_ and
    // openedDevice_ alone, so the text can still name both.
    close();
    messages_.report(OperatorMessages::Kind::PortLost,
                     QStringLiteral("Связь с портом %1 (%2) потеряна, порт закрыт.\nПричина: %3.")
                         .arg(portName(), openedDevice_, lossReason(reason)));
}

QString PortConnection::portName() const {
    return ports::portName(openedPort_);
}

} // namespace panel
