// SPDX-License-Identifier: MIT
// libFuzzer target: the settings reader and the leading-number rule on any bytes at all, with
// the promise that a number written to the file reads back as the same number; and the reader
// of user-dirs.dirs, with the promise that the documents folder it finds is an absolute path.

#include "numbers/numbers.h"
#include "settings/settings.h"

#include <QDir>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

void checkRoundTrip(double value) {
    if (!std::isfinite(value) || (value != 0 && std::fabs(value) < DBL_MIN))
        return;
    const double back = numbers::leadingNumber(numbers::fileText(value));
    if (std::fabs(back - value) > 1e-14 * std::fabs(value))
        __builtin_trap();
    const double shown = numbers::leadingNumber(numbers::signedBlankText(value));
    if (shown != back)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const settings::SettingsLines lines = settings::parseLines(bytes);
    for (const auto& line : lines) {
        if (!line)
            continue;
        const double value = numbers::leadingNumber(*line);
        if (std::isnan(value))
            __builtin_trap();
        checkRoundTrip(value);
        numbers::roundedToInt16(value);
        numbers::roundedToInt32(value);
        const float single = numbers::roundedToSingle(value / 1000.0);
        if (std::isfinite(single))
            numbers::fileText(single * 1000.0f);
    }
    numbers::leadingNumber(QString::fromUtf8(bytes));

    const QString documents = settings::documentsInUserDirs(bytes, QStringLiteral("/home/me"));
    if (!documents.isEmpty() && !QDir::isAbsolutePath(documents))
        __builtin_trap();
    return 0;
}
