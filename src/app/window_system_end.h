// SPDX-License-Identifier: MIT
#pragma once
// An orderly end when the window system takes the panel's window away without asking: the
// connection to the display breaks (the X server dies, the session ends without a signal), or
// the window is destroyed from outside (xdotool windowclose, a client killer). The panel then
// ends as its close box ends it: the streams end, the settings are saved, the port is released
// and the log has its closing entry. A window destroyed from outside ends the program with
// status 0, as the close box does; a broken display with status 1, which Qt gives it.

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace panel {
class PanelWindow;
}

namespace app {

class WindowSystemEnd : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches the window from now on; only one may live at a time.
    explicit WindowSystemEnd(panel::PanelWindow& window, QObject* parent = nullptr);
    ~WindowSystemEnd() override;
    WindowSystemEnd(const WindowSystemEnd&) = delete;
    WindowSystemEnd& operator=(const WindowSystemEnd&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    panel::PanelWindow& window_;
    bool closed_ = false;
};

} // namespace app
