// SPDX-License-Identifier: MIT
#include "line_settings.h"

#include <cmath>
#include <cstdint>

namespace serial {

namespace {

// Blanks around the number are accepted, so " 9600 " gives 9600. "9600.5", "0", "-300" and a
// number beyond 32 bits are refused; "+9600" needs its own test because toInt would accept it.
std::optional<qint32> baudRateOf(QStringView text) {
    bool ok = false;
    const QStringView baud = text.trimmed();
    const qint32 rate = baud.toInt(&ok);
    if (!ok || rate <= 0 || baud.startsWith(u'+'))
        return std::nullopt;
    return rate;
}

} // namespace

std::optional<LineSettings> LineSettings::withRate(QStringView rate) {
    const auto baud = baudRateOf(rate);
    if (!baud)
        return std::nullopt;
    LineSettings line;
    line.baudRate = *baud;
    return line;
}

QString LineSettings::text() const {
    // Mark has no test of its own: it is what remains after the other four. Even parity with 7
    // data bits and 2 stop bits at 115200 reads "115200,E,7,2".
    const QChar parityLetter = parity == Parity::None    ? u'N'
                               : parity == Parity::Even  ? u'E'
                               : parity == Parity::Odd   ? u'O'
                               : parity == Parity::Space ? u'S'
                                                         : u'M';
    const QString stop = stopBits == StopBits::OneAndHalf ? QStringLiteral("1.5")
                         : stopBits == StopBits::Two      ? QStringLiteral("2")
                                                          : QStringLiteral("1");
    return QStringLiteral("%1,%2,%3,%4").arg(baudRate).arg(parityLetter).arg(dataBits).arg(stop);
}

// 8 data bits, no parity and 1 stop bit give 1 + 8 + 0 + 1 = 10; 7 data bits, even parity and 2
// stop bits give 1 + 7 + 1 + 2 = 11.
double LineSettings::bitsPerCharacter() const {
    double stop = 1.0;
    if (stopBits == StopBits::OneAndHalf)
        stop = 1.5;
    else if (stopBits == StopBits::Two)
        stop = 2.0;
    const double parityBit = parity == Parity::None ? 0.0 : 1.0;
    return 1.0 + static_cast<double>(dataBits) + parityBit + stop;
}

std::chrono::nanoseconds LineSettings::characterTime() const {
    // A default-constructed LineSettings has rate 0; it gets a time of zero instead of a division
    // by zero.
    if (baudRate <= 0)
        return std::chrono::nanoseconds::zero();
    // Rounded up, so that the result is not shorter than the character: 10 bits at 9600 baud take
    // 1041666.67 ns and give 1041667.
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(std::ceil(bitsPerCharacter() * 1e9 / baudRate)));
}

} // namespace serial
