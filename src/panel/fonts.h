// SPDX-License-Identifier: MIT
#pragma once
// The fonts the layout is measured in. The window's places and sizes were drawn for Arial and
// Courier New; Liberation Sans and Liberation Mono have the same metrics, and the program
// carries its own copies so that the captions keep their lines on a desktop that has other
// fonts, or none of these.

#include <QStringList>

namespace panel {

// Adds the fonts built into the program to the application's font database and returns their
// families (none when the build carries no fonts; the layout then asks the desktop for them).
// Call it once, after the QApplication exists and before the window is built.
QStringList registerFonts();

} // namespace panel
