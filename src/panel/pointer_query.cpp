// SPDX-License-Identifier: MIT
// The question to the X server: QueryPointer on the root window, over the connection of Qt's
// own X client library, sent without waiting and its reply collected later.

#include "hold_streams.h"

#include <QGuiApplication>

#if defined(PANEL_HAS_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace panel {
namespace {

class X11PointerQuery : public PointerQuery {
public:
    explicit X11PointerQuery(xcb_connection_t* connection)
        : connection_(connection),
          root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root) {}
    ~X11PointerQuery() override {
        if (pending_)
            xcb_discard_reply(connection_, cookie_.sequence);
    }

    void ask() override {
        if (pending_)
            return;
        cookie_ = xcb_query_pointer(connection_, root_);
        xcb_flush(connection_);
        pending_ = true;
    }

    std::optional<bool> answer() override {
        if (!pending_)
            return std::nullopt;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(connection_, cookie_.sequence, &reply, &error))
            return std::nullopt;
        pending_ = false;
        std::free(error);
        if (!reply)
            return false;
        const auto mask = static_cast<xcb_query_pointer_reply_t*>(reply)->mask;
        std::free(reply);
        return (mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 |
                        XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5)) != 0;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_query_pointer_cookie_t cookie_{};
    bool pending_ = false;
};

} // namespace

std::unique_ptr<PointerQuery> PointerQuery::forDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    return std::make_unique<X11PointerQuery>(x11->connection());
}

} // namespace panel

#else

namespace panel {
std::unique_ptr<PointerQuery> PointerQuery::forDisplay() {
    return nullptr;
}
} // namespace panel

#endif
