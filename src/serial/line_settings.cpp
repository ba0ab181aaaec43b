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
    const QChar parityLetter = parity == QSerialPort::NoParity      ? u'N'
                               : parity == QSerialPort::EvenParity  ? u'E'
                               : parity == QSerialPort::OddParity   ? u'O'
                               : parity == QSerialPort::SpaceParity ? u'S'
                                                                    : u'M';
    const QString stop = stopBits == QSerialPort::OneAndHalfStop ? QStringLiteral("1.5")
                         : stopBits == QSerialPort::TwoStop      ? QStringLiteral("2")
                                                                 : QStringLiteral("1");
    return QStringLiteral("%1,%2,%3,%4")
        .arg(baudRate)
        .arg(parityLetter)
        .arg(int(dataBits))
        .arg(stop);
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
        line.parity = QSerialPort::NoParity;
    else if (parity.compare(u"E", Qt::CaseInsensitive) == 0)
        line.parity = QSerialPort::EvenParity;
    else if (parity.compare(u"O", Qt::CaseInsensitive) == 0)
        line.parity = QSerialPort::OddParity;
    else if (parity.compare(u"M", Qt::CaseInsensitive) == 0)
        line.parity = QSerialPort::MarkParity;
    else if (parity.compare(u"S", Qt::CaseInsensitive) == 0)
        line.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;

    const QStringView dataBits = fields[2].trimmed();
    if (dataBits == u"5")
        line.dataBits = QSerialPort::Data5;
    else if (dataBits == u"6")
        line.dataBits = QSerialPort::Data6;
    else if (dataBits == u"7")
        line.dataBits = QSerialPort::Data7;
    else if (dataBits == u"8")
        line.dataBits = QSerialPort::Data8;
    else
        return std::nullopt;

    const QStringView stopBits = fields[3].trimmed();
    if (stopBits == u"1")
        line.stopBits = QSerialPort::OneStop;
    else if (stopBits == u"1.5")
        line.stopBits = QSerialPort::OneAndHalfStop;
    else if (stopBits == u"2")
        line.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return line;
}

double LineSettings::bitsPerCharacter() const {
    double stop = 1.0;
    if (stopBits == QSerialPort::OneAndHalfStop)
        stop = 1.5;
    else if (stopBits == QSerialPort::TwoStop)
        stop = 2.0;
    const double parityBit = parity == QSerialPort::NoParity ? 0.0 : 1.0;
    return 1.0 + static_cast<double>(dataBits) + parityBit + stop;
}

std::chrono::nanoseconds LineSettings::characterTime() const {
    if (baudRate <= 0)
        return std::chrono::nanoseconds::zero();
    return std::chrono::nanoseconds(
        static_cast<std::int64_t>(std::ceil(bitsPerCharacter() * 1e9 / baudRate)));
}

} // namespace serial
