// SPDX-License-Identifier: MIT
#include "line_settings.h"

#include <cmath>
#include <cstdint>

namespace serial {

namespace {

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

std::optional<LineSettings> parseLineSettings(QStringView text) {
    const auto fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;

    LineSettings line;
    const auto baud = baudRateOf(fields[0]);
    if (!baud)
        return std::nullopt;
    line.baudRate = *baud;

    const QStringView parity = fields[1].trimmed();
    if (parity.compare(u"N", Qt::CaseInsensitive) == 0)
        line.parity = Parity::None;
    else if (parity.compare(u"E", Qt::CaseInsensitive) == 0)
        line.parity = Parity::Even;
    else if (parity.compare(u"O", Qt::CaseInsensitive) == 0)
        line.parity = Parity::Odd;
    else if (parity.compare(u"M", Qt::CaseInsensitive) == 0)
        line.parity = Parity::Mark;
    else if (parity.compare(u"S", Qt::CaseInsensitive) == 0)
        line.parity = Parity::Space;
    else
        return std::nullopt;

    const QStringView dataBits = fields[2].trimmed();
    if (dataBits.size() != 1 || dataBits[0] < u'5' || dataBits[0] > u'8')
        return std::nullopt;
    line.dataBits = dataBits[0].unicode() - u'0';

    const QStringView stopBits = fields[3].trimmed();
    if (stopBits == u"1")
        line.stopBits = StopBits::One;
    else if (stopBits == u"1.5")
        line.stopBits = StopBits::OneAndHalf;
    else if (stopBits == u"2")
        line.stopBits = StopBits::Two;
    else
        return std::nullopt;
    return line;
}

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
    if (baudRate <= 0)
        return std::chrono::nanoseconds::zero();
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(std::ceil(bitsPerCharacter() * 1e9 / baudRate)));
}

} // namespace serial
