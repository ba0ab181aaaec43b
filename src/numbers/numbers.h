// SPDX-License-Identifier: MIT
#pragma once
// Reading and writing the number texts of the panel: the entries of its text boxes, the lines
// of its settings file and the read-outs it shows. Every rule here is independent of the
// process locale except displayText, which is meant for the operator's eyes.

#include <QLocale>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace numbers {

// The number at the start of a text, the way the panel has always read its entries: blanks,
// tabs and line feeds anywhere are skipped; an optional sign, digits with at most one ".", and an
// optional exponent (E or D, optional sign, digits) are read up to the first other character;
// &H and &O introduce a hexadecimal or octal integer. A text without a leading number reads as 0;
// a number too large for a double reads as an infinity of its sign.
double leadingNumber(QStringView text);

// " 12", "-0.5", " 1E+20": a blank before a non-negative number, "." as separator, no trailing
// zeros, at most 15 significant digits (7 for a float).
QString signedBlankText(double value);
QString signedBlankText(float value);

// "12", "-0.5": as signedBlankText without the blank; what the settings file holds.
QString fileText(double value);
QString fileText(float value);

// The operator's read-out: the locale's decimal separator, no group separators, at most 15
// significant digits, nothing before a non-negative number.
QString displayText(double value, const QLocale& locale = QLocale::system());

// Nearest float, ties to even; beyond the float range an infinity of the value's sign.
float roundedToSingle(double value);

// The value rounded (ties to even) when it fits a 16-bit or 32-bit signed integer.
std::optional<std::int16_t> roundedToInt16(double value);
std::optional<std::int32_t> roundedToInt32(double value);

} // namespace numbers
