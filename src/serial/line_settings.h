// SPDX-License-Identifier: MIT
#pragma once
// The line settings of a port: baud rate and character format, and how long one character
// takes on the line with them.

#include <QList>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace serial {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
    qint32 baudRate = 0;
    Parity parity = Parity::None;
    int dataBits = 8; // 5 to 8
    StopBits stopBits = StopBits::One;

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

} // namespace serial
