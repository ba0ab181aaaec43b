// SPDX-License-Identifier: MIT
#include "port_choices.h"

namespace panel::ports {

// Builds the list texts from portCount and baudRates, counting ports from 1.
QString portName(int number) {
    return QStringLiteral("COM%1").arg(number);
}

QString portRangeText() {
    return QStringLiteral("от %1 до %2").arg(portName(1), portName(portCount));
}

QStringList portNames() {
    QStringList names;
    // Port 1 lands at index 0, so PortConnection::onPortPicked() adds 1 to get the number back.
    for (int number = 1; number <= portCount; ++number)
        names << portName(number);
    return names;
}

QStringList baudRateTexts() {
    QStringList texts;
    for (const int rate : baudRates)
        texts << QString::number(rate);
    return texts;
}

} // namespace panel::ports
