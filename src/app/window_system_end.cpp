// SPDX-License-Identifier: MIT
#include "window_system_end.h"

#include "panel/panel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace app {
namespace {

// Qt ends the process with exit(1) when it finds the connection to the X server broken; the
// functions that exit() runs are given nothing, so the one window to close has to be where
// they find it. Only WindowSystemEnd sets it, and only one lives at a time; it is read and
// written on the user-interface thread alone, which is the one that calls exit() there.
QPointer<panel::PanelWindow>& windowToEnd() {
    static QPointer<panel::PanelWindow> window;
    return window;
}

extern "C" void endOnExit() {
    if (QPointer<panel::PanelWindow> window = std::exchange(windowToEnd(), nullptr))
        window->closeTakenAway(panel::PanelWindow::Display::Gone);
}

// The X protocol's DestroyNotify event, as the X server sends it (xcb_destroy_notify_event_t).
struct DestroyNotify {
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};
constexpr std::uint8_t destroyNotify = 17;

} // namespace

WindowSystemEnd::WindowSystemEnd(panel::PanelWindow& window, QObject* parent)
    : QObject(parent), window_(window) {
    static const bool registered = std::atexit(endOnExit) == 0;
    if (!registered)
        qWarning("stepper-panel: a broken display will end the panel without saving");
    windowToEnd() = &window;
    connect(&window, &panel::PanelWindow::closed, this, [this] {
        closed_ = true;
        windowToEnd() = nullptr;
    });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowSystemEnd::~WindowSystemEnd() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (windowToEnd() == &window_)
        windowToEnd() = nullptr;
}

bool WindowSystemEnd::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (closed_ || eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const DestroyNotify*>(message);
    if ((event->responseType & 0x7f) != destroyNotify ||
        event->window != static_cast<std::uint32_t>(window_.internalWinId()))
        return false;
    // After Qt has seen the event through: the window is gone, and nothing of it is to be
    // drawn or asked for any more.
    closed_ = true;
    QTimer::singleShot(0, &window_, [window = &window_] {
        window->closeTakenAway(panel::PanelWindow::Display::Alive);
    });
    return false;
}

} // namespace app
