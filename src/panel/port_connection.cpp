// SPDX-License-Identifier: MIT
#include "port_connection.h"

#include "accessibility.h"
#include "numbers/numbers.h"
#include "open_failure_message.h"
#include "operator_messages.h"
#include "serial/serial_line.h"
#include "widgets.h"

#include <QComboBox>
#include <QCoreApplication>

namespace panel {
namespace {
constexpr QRgb indicatorClosed = qRgb(255, 0, 0);
constexpr QRgb indicatorOpen = qRgb(0, 255, 0);
} // namespace

PortConnection::PortConnection(const PortControls& controls, serial::SerialLine& line,
                               const OperatorMessages& messages, QString linkFolder,
                               QObject* parent)
    : QObject(parent), controls_(controls), line_(line), messages_(messages),
      linkFolder_(std::move(linkFolder)) {
    line_.setLinkFolder(linkFolder_);
    connect(controls_.portList, &QComboBox::activated, this, &PortConnection::onPortPicked);
    connect(controls_.baudList, &QComboBox::activated, this, &PortConnection::onBaudPicked);
    // The baud rate follows typing as well as picks: a rate not in the list is used as typed.
    connect(controls_.baudList, &QComboBox::editTextChanged, this, &PortConnection::onBaudPicked);
    connect(controls_.openButton, &QPushButton::clicked, this, &PortConnection::onOpenClicked);
    connect(controls_.closeButton, &QPushButton::clicked, this, &PortConnection::onCloseClicked);
    connect(&line_, &serial::SerialLine::lost, this, &PortConnection::onLineLost);
}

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
    line_.setOutBufferSize(100);
}

void PortConnection::onPortPicked() {
    portNumber_ = controls_.portList->currentIndex() + 1;
}

void PortConnection::onBaudPicked() {
    baudText_ = controls_.baudList->currentText();
}

void PortConnection::onOpenClicked() {
    if (line_.isOpen())
        return;
    const auto port = numbers::roundedToInt16(portNumber_);
    if (!port) {
        messages_.report(OperatorMessages::Kind::PortOpen,
                         QStringLiteral("Порт не открыт: номер порта %1 вне допустимого диапазона.")
                             .arg(numbers::displayText(portNumber_)));
        return;
    }
    line_.setCommPort(*port);
    baudText_ = controls_.baudList->currentText();
    line_.setSettings(baudText_ + QStringLiteral(",N,8,1"));
    // Nothing is ever read from the drive: the serial layer reads whatever arrives and drops it,
    // so no input buffer, threshold or read length is set.
    const serial::OpenResult opened = line_.open();
    if (!opened.ok()) {
        messages_.report(OperatorMessages::Kind::PortOpen,
                         openFailureMessage(opened, {portName(), line_.settings(), baudText_,
                                                     linkFolder_, serial::availableSerialDevices(),
                                                     QCoreApplication::applicationPid()}));
        return;
    }
    messages_.note(QStringLiteral("Порт %1 (%2) открыт: %3.")
                       .arg(portName(), line_.devicePath(), line_.settings()));
    controls_.openButton->setEnabled(false);
    controls_.closeButton->setEnabled(true);
    controls_.indicator->setFillColor(QColor(indicatorOpen));
    describePortState(controls_.indicator, true);
    for (auto* sender :
         {controls_.coarseLeftButton, controls_.coarseRightButton, controls_.fineLeftButton,
          controls_.fineRightButton, controls_.startButton})
        sender->setEnabled(true);
}

void PortConnection::onCloseClicked() {
    if (!line_.isOpen())
        return;
    close();
}

void PortConnection::close() {
    emit closing();
    for (auto* sender : {controls_.stopButton, controls_.fineLeftButton, controls_.fineRightButton})
        sender->setEnabled(false);
    line_.close();
    messages_.note(QStringLiteral("Порт %1 закрыт.").arg(portName()));
    controls_.openButton->setEnabled(true);
    controls_.closeButton->setEnabled(false);
    controls_.indicator->setFillColor(QColor(indicatorClosed));
    describePortState(controls_.indicator, false);
    for (auto* sender :
         {controls_.coarseLeftButton, controls_.coarseRightButton, controls_.startButton})
        sender->setEnabled(false);
}

void PortConnection::onLineLost(const serial::LossReason& reason) {
    close();
    messages_.report(OperatorMessages::Kind::PortLost,
                     QStringLiteral("Связь с портом %1 (%2) потеряна, порт закрыт.\nПричина: %3.")
                         .arg(portName(), line_.devicePath(), lossReason(reason)));
}

QString PortConnection::portName() const {
    return QStringLiteral("COM%1").arg(line_.commPort());
}

} // namespace panel
