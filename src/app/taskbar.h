// SPDX-License-Identifier: MIT
#pragma once
// Keeping the panel's window off the taskbar and the pager, within reach of the keyboard.

class QWidget;

namespace app {

// On X11 the window asks for no taskbar button and no pager entry in its _NET_WM_STATE, which
// every taskbar honours whatever the window's type. It also says it is a dialog: a window
// manager such as openbox never gives the keyboard focus to a plain window that is off the
// taskbar (not when it appears, not when a window over it closes, not by Alt+Tab), and a
// dialog it does. Where the window manager answers that a dialog without a parent belongs on
// the taskbar (mutter drops the state), the window becomes a plain one again, which it keeps
// off. Called after the native window exists and before it is first shown: Qt keeps these
// states when it maps the window. Elsewhere nothing is done.
void keepOffTaskbar(QWidget& window);

} // namespace app
