// SPDX-License-Identifier: MIT
#include "taskbar.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef PANEL_HAS_XCB
#include <QAbstractNativeEventFilter>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#endif

namespace app {

#ifdef PANEL_HAS_XCB
namespace {

// Waits for the server's answer, one round trip per name. The second argument 0 makes the server
// create an atom it does not know yet, so XCB_ATOM_NONE comes back only when the request itself
// fails.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply)
        atom = reply->atom;
    // The caller owns xcb's malloc'ed reply; free() takes the null of a failed request as well.
    std::free(reply);
    return atom;
}

struct Atoms {
    xcb_atom_t state, skipTaskbar, skipPager, type, dialog, normal;
    // XCB_ATOM_NONE is 0, so a single failed lookup makes this false.
    bool complete() const { return state && skipTaskbar && skipPager && type && dialog && normal; }
};

void setType(xcb_connection_t* connection, xcb_window_t window, const Atoms& atoms,
             xcb_atom_t type) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.type, XCB_ATOM_ATOM, 32, 1,
                        &type);
    // xcb only buffers a request, and no reply is awaited here that would push it out.
    xcb_flush(connection);
}

// Watches the window manager's _NET_WM_STATE of the window: the first that leaves the window
// on the taskbar turns the dialog back into a plain window.
class DialogOffTaskbar : public QObject, public QAbstractNativeEventFilter {
public:
    // As a child of the window it is deleted with it, so the stored window id is not watched for
    // longer than the widget lives.
    DialogOffTaskbar(QWidget& window, xcb_connection_t* connection, const Atoms& atoms)
        : QObject(&window), connection_(connection),
          window_(static_cast<xcb_window_t>(window.winId())), atoms_(atoms) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~DialogOffTaskbar() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (done_ || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client, so it is masked off: 0x9c and 0x1c
        // both count as PropertyNotify (28).
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // The round trip comes last, after the cheap tests. A notice of a state that still holds
        // the skip atom changes nothing.
        if (notify->window == window_ && notify->atom == atoms_.state &&
            notify->state == XCB_PROPERTY_NEW_VALUE && !stateSkipsTaskbar()) {
            // One shot: the filter stays installed, but from now on it returns at its first test.
            done_ = true;
            setType(connection_, window_, atoms_, atoms_.normal);
        }
        // False lets Qt handle the event too, whatever was done here.
        return false;
    }

private:
    bool stateSkipsTaskbar() const {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection_, 0, window_, atoms_.state, XCB_ATOM_ATOM, 0, 64);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        bool skips = true; // no answer: nothing to undo
        // A window without the property answers with format 0, which also counts as nothing to
        // undo.
        if (reply && reply->format == 32) {
            const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes four: two states give 8 / 4 = 2.
            const int count = xcb_get_property_value_length(reply) / 4;
            skips = std::find(states, states + count, atoms_.skipTaskbar) != states + count;
        }
        std::free(reply);
        return skips;
    }

    xcb_connection_t* connection_;
    xcb_window_t window_;
    Atoms atoms_;
    bool done_ = false;
};

} // namespace
#endif

void keepOffTaskbar(QWidget& window) {
#ifdef PANEL_HAS_XCB
    // Null when Qt runs on another platform than X11, such as Wayland.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const Atoms atoms{internAtom(connection, "_NET_WM_STATE"),
                      internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                      internAtom(connection, "_NET_WM_STATE_SKIP_PAGER"),
                      internAtom(connection, "_NET_WM_WINDOW_TYPE"),
                      internAtom(connection, "_NET_WM_WINDOW_TYPE_DIALOG"),
                      internAtom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
    if (!atoms.complete())
        return;
    const std::array<xcb_atom_t, 2> skipped{atoms.skipTaskbar, atoms.skipPager};
    // Appending keeps the states the property already holds.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, atoms.state, XCB_ATOM_ATOM, 32,
                        skipped.size(), skipped.data());
    setType(connection, id, atoms, atoms.dialog);
    // Not leaked: the window is its parent and deletes it.
    new DialogOffTaskbar(window, connection, atoms);
#else
    Q_UNUSED(window);
#endif
}

} // namespace app
