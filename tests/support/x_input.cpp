// SPDX-License-Identifier: MIT
#include "x_input.h"

#include <QGuiApplication>

#if defined(PANEL_HAS_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>

#include <cstdint>
#include <cstdlib>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace support {
namespace {

// The FakeInput request of the XTEST extension, version 2.2, as it goes on the wire.
struct FakeInputRequest {
    std::uint8_t majorOpcode;
    std::uint8_t minorOpcode; // 2: FakeInput
    std::uint16_t length;     // filled in by xcb
    std::uint8_t type;        // 4 ButtonPress, 5 ButtonRelease, 6 MotionNotify
    std::uint8_t detail;      // the button; 0 for an absolute motion
    std::uint8_t pad0[2];
    std::uint32_t time; // 0: now
    std::uint32_t root;
    std::uint8_t pad1[8];
    std::int16_t rootX;
    std::int16_t rootY;
    std::uint8_t pad2[7];
    std::uint8_t deviceId;
};
// The struct goes out as raw memory, so padding added by the compiler would shift the fields
// behind it. The sum is 4 + 4 + 4 + 4 + 8 + 4 + 7 + 1 = 36 bytes, nine of X's four-byte units.
static_assert(sizeof(FakeInputRequest) == 36);

} // namespace

std::unique_ptr<XInput> XInput::open() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    // The length goes on the wire without the terminating zero: sizeof gives 6, so 5 is sent.
    const char name[] = "XTEST";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
    if (!reply)
        return nullptr;
    // Both fields are copied out first, as the reply is heap memory that the caller has to free.
    const bool present = reply->present;
    const int opcode = reply->major_opcode;
    std::free(reply);
    if (!present)
        return nullptr;
    // The root of the first screen in the setup; motions are given relative to it.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    return std::unique_ptr<XInput>(new XInput(connection, root, opcode));
}

void XInput::fake(int type, int detail, QPoint at) const {
    auto* connection = static_cast<xcb_connection_t*>(connection_);
    // Zeroing matters: time 0 means now, and the pads and the device id stay 0.
    FakeInputRequest request{};
    request.minorOpcode = 2;
    request.type = std::uint8_t(type);
    request.detail = std::uint8_t(detail);
    request.root = root_;
    request.rootX = std::int16_t(at.x());
    request.rootY = std::int16_t(at.y());
    // xcb writes the major opcode and the length; two vector slots before ours are its own.
    iovec parts[3]{};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol{};
    protocol.count = 1;
    // Without an extension record xcb writes only the opcode given here into the first byte and
    // leaves our minor opcode as it stands.
    protocol.ext = nullptr;
    protocol.opcode = std::uint8_t(opcode_);
    protocol.isvoid = 1;
    xcb_send_request(connection, 0, parts + 2, &protocol);
    // Hands the buffered request to the server at once; nothing waits for its effect.
    xcb_flush(connection);
}

void XInput::moveTo(QPoint global) const {
    fake(6, 0, global);
}
namespace {
int xButton(Qt::MouseButton button) {
    // Every other button falls through to 1, the left one.
    return button == Qt::RightButton ? 3 : button == Qt::MiddleButton ? 2 : 1;
}
} // namespace

void XInput::press(Qt::MouseButton button) const {
    // The position is ignored for button events: the press lands wherever the pointer is, so call
    // moveTo first.
    fake(4, xButton(button), {});
}
void XInput::release(Qt::MouseButton button) const {
    fake(5, xButton(button), {});
}

} // namespace support

#else

namespace support {
std::unique_ptr<XInput> XInput::open() {
    // Callers see the same null as on a display without XTEST, so the empty methods below serve
    // only to link.
    return nullptr;
}
void XInput::moveTo(QPoint) const {}
void XInput::press(Qt::MouseButton) const {}
void XInput::release(Qt::MouseButton) const {}
void XInput::fake(int, int, QPoint) const {}
} // namespace support

#endif
