// SPDX-License-Identifier: MIT
#pragma once
// Presses that go through the X server's own input path, as the operator's do: the XTEST
// extension's fake input, spoken over the connection of Qt's own X client library (xcb), which
// the toolkit needs anyway. Absent when the display is not X or has no XTEST.

#include <QPoint>
#include <Qt>

#include <memory>

namespace support {

class XInput {
public:
    // Null when there is no X display with the XTEST extension.
    static std::unique_ptr<XInput> open();

    void moveTo(QPoint global) const;
    // The left button unless told otherwise; the right one is X's button 3.
    void press(Qt::MouseButton button = Qt::LeftButton) const;
    void release(Qt::MouseButton button = Qt::LeftButton) const;

private:
    XInput(void* connection, unsigned root, int opcode)
        : connection_(connection), root_(root), opcode_(opcode) {}
    void fake(int type, int detail, QPoint at) const;

    void* connection_;
    unsigned root_;
    int opcode_;
};

} // namespace support
