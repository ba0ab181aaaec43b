// SPDX-License-Identifier: MIT
#pragma once
// Keeping the panel's window off the taskbar and the pager.

class QWidget;

namespace app {

// On X11 the window asks for no taskbar button and no pager entry in its _NET_WM_STATE, which
// every taskbar honours whatever the window's type. Called after the native window exists and
// before it is first shown: Qt keeps these states when it maps the window. Elsewhere nothing
// is done.
void keepOffTaskbar(QWidget& window);

} // namespace app
