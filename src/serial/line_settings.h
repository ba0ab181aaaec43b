// SPDX-License-Identifier: MIT
#pragma once
// The line settings of a port: baud rate and character format, and how long one character
// takes on the line with them.

#include <QSerialPort>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace serial {

struct LineSettings {
    qint32 baudRate = 0;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    // The bits one character takes on the line: a start bit, the data bits, a parity bit when
    // there is parity, and the stop bits (one and a half counts as 1.5).
    double bitsPerCharacter() const;
    // The time one character takes on the line at the baud rate.
    std::chrono::nanoseconds characterTime() const;
    // As the text that names them: "9600,N,8,1".
    QString text() const;

    // The panel's line: the rate as typed or picked, no parity, 8 data bits, 1 stop bit; nothing
    // when the rate is not a positive whole number.
    static std::optional<LineSettings> withRate(QStringView rate);
};

// "<baud>,<parity N|E|O|M|S>,<data bits 5-8>,<stop bits 1|1.5|2>"; the baud rate must be a
// positive whole number.
std::optional<LineSettings> parseLineSettings(QStringView text);

} // namespace serial
