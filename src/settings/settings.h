#pragma once
// Where the panel keeps what outlives a restart: its settings folder.

#include <QString>

namespace settings {

// Documents/Projects in the home of the user who runs the panel (Documents\Projects on
// Windows). It also holds the COMn links that name the serial devices.
QString defaultFolder();

} // namespace settings
