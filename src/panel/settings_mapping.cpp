// SPDX-License-Identifier: MIT
#include "settings_mapping.h"

#include "direction_selection.h"
#include "numbers/numbers.h"
#include "port_connection.h"

#include <QComboBox>
#include <QLineEdit>

#include <cmath>

namespace panel {
namespace {

// A list index from a file value: rounded, and one the list has (or -1, no entry).
std::optional<int> listIndex(std::optional<double> value, int count) {
    const auto index = value ? numbers::roundedToInt16(*value) : std::nullopt;
    if (!index || *index < -1 || *index >= count)
        return std::nullopt;
    return *index;
}

// The entry shows the value when there is one; otherwise its design text stands.
void applyNumber(QLineEdit* box, std::optional<QString> text) {
    if (text)
        box->setText(*text);
}

} // namespace

void applySettings(const settings::SettingsLines& lines, const SettingsEntries& entries) {
    auto number = [&lines](int line) -> std::optional<double> {
        if (!lines[line])
            return std::nullopt;
        return numbers::leadingNumber(*lines[line]);
    };
    auto signedBlank = [](std::optional<double> value) -> std::optional<QString> {
        if (!value)
            return std::nullopt;
        return numbers::signedBlankText(*value);
    };

    // A line that is missing, or a value the list lacks, picks the entry the field shows by
    // design (COM1, 9600). The port is picked last, as the file's order has it.
    const auto designPick = [](const QComboBox* list) {
        return list->findText(list->currentText());
    };
    const auto port = number(0);
    const int portIndex = (port ? listIndex(*port - 1, entries.portList->count()) : std::nullopt)
                              .value_or(designPick(entries.portList));

    entries.connection.pickBaud(
        listIndex(number(1), entries.baudList->count()).value_or(designPick(entries.baudList)));

    if (const auto total = number(2))
        entries.stepCountBox->setText(numbers::signedBlankText(*total));

    applyNumber(entries.stepPeriodBox, signedBlank(number(3)));

    // A value beyond the single range is shown as the double it is, so that the entry, and
    // the next save, keep it; the value that follows the entry is then an infinity, as it is
    // for the same text typed in.
    const auto perMetre = number(4);
    std::optional<QString> perMmText;
    if (perMetre) {
        const float perMm = numbers::roundedToSingle(*perMetre / 1000.0);
        perMmText = std::isfinite(perMm) ? numbers::signedBlankText(perMm)
                                         : numbers::signedBlankText(*perMetre / 1000.0);
    }
    applyNumber(entries.stepsPerMmBox, perMmText);

    applyNumber(entries.stepLengthBox, signedBlank(number(5)));

    const auto direction = number(6);
    entries.direction.setDirection(direction ? numbers::roundedToInt16(*direction).value_or(1) : 1);

    entries.connection.pickPort(portIndex);
}

settings::SavedSettings gatherSettings(const SettingsEntries& entries) {
    // Steps per millimetre and per metre in single precision, as the file has always held them;
    // where that overflows, the entry's own number, so that the next start reads back what was
    // entered.
    const float stepsPerMm =
        numbers::roundedToSingle(numbers::leadingNumber(entries.stepsPerMmBox->text()));
    const float perMetre = stepsPerMm * 1000.0f;
    const double savedPerMetre =
        std::isfinite(perMetre) ? static_cast<double>(perMetre)
                                : numbers::leadingNumber(entries.stepsPerMmBox->text()) * 1000.0;
    return {
        entries.connection.portNumber(),
        static_cast<std::int16_t>(entries.baudList->currentIndex()),
        numbers::leadingNumber(entries.stepCountBox->text()),
        numbers::leadingNumber(entries.stepPeriodBox->text()),
        savedPerMetre,
        numbers::leadingNumber(entries.stepLengthBox->text()),
        entries.direction.direction(),
    };
}

} // namespace panel
