// SPDX-License-Identifier: MIT
// The question to the X server: QueryPointer on the root window, over the connection of Qt's
// own X client library. Each question is sent at once and its cookie kept; the replies, which
// X sends in the order of the questions, are collected without waiting as they come.

#include "pointer_query.h"

#include <QGuiApplication>

#if defined(PANEL_HAS_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <deque>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace panel {
namespace {

// A display that stopped answering is not asked without end: beyond this many questions in
// flight (several seconds of them, far past the longest confirmation time) the oldest is given
// up.
constexpr std::size_t mostQuestionsInFlight = 40;

class X11PointerQuery : public PointerQuery {
public:
    explicit X11PointerQuery(xcb_connection_t* connection)
        : connection_(connection),
          root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root) {}
    ~X11PointerQuery() override {
        for (const Question& question : inFlight_)
            xcb_discard_reply(connection_, question.sequence);
    }

    void ask() override {
        if (inFlight_.size() >= mostQuestionsInFlight) {
            xcb_discard_reply(connection_, inFlight_.front().sequence);
            inFlight_.pop_front();
        }
        const Clock::time_point asked = Clock::now();
        inFlight_.push_back({xcb_query_pointer(connection_, root_).sequence, asked});
        xcb_flush(connection_);
    }

    std::vector<Answer> answers() override {
        std::vector<Answer> came;
        while (!inFlight_.empty()) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (!xcb_poll_for_reply(connection_, inFlight_.front().sequence, &reply, &error))
                break;
            const Clock::time_point asked = inFlight_.front().asked;
            inFlight_.pop_front();
            std::free(error);
            bool down = false;
            if (reply) {
                const auto mask = static_cast<xcb_query_pointer_reply_t*>(reply)->mask;
                down = (mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 |
                                XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5)) != 0;
                std::free(reply);
            }
            came.push_back({asked, Clock::now(), down});
        }
        return came;
    }

    bool awaitsAnswers() const override { return !inFlight_.empty(); }

private:
    struct Question {
        unsigned int sequence;
        Clock::time_point asked;
    };

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::deque<Question> inFlight_;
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
