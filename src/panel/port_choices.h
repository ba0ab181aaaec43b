// SPDX-License-Identifier: MIT
#pragma once
// What the port column offers: the numbered ports and the baud rates of their lists. The rate
// list's order is the meaning of a saved settings file, which keeps the picked rate as its
// index in this list: a rate is added at the end, never in between.

#include <QString>
#include <QStringList>

#include <array>

namespace panel::ports {

// COM1 to COM10.
inline constexpr int portCount = 10;

inline constexpr std::array<int, 14> baudRates{600,   1200,  2400,  4800,  9600,   14400,  19200,
                                               28800, 38400, 56000, 57600, 115200, 128000, 256000};

// "COM3" for port 3.
QString portName(int number);
// "от COM1 до COM10".
QString portRangeText();

// The lists' entries, in the order of their indices.
QStringList portNames();
QStringList baudRateTexts();

} // namespace panel::ports
