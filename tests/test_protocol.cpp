// SPDX-License-Identifier: MIT
#include "protocol/motion_frame.h"

#include <QTest>

using protocol::Direction;
using protocol::MotionFrame;

// Lets Direction be a column type for QTest. It has to stand at global scope, before addColumn and
// QFETCH use the type.
Q_DECLARE_METATYPE(Direction)

namespace {
// A refused count becomes an empty array, so one comparison covers both frames and refusals. The
// ready-made hold frames convert to the optional by themselves.
QByteArray bytesOf(const std::optional<MotionFrame>& frame) {
    return frame ? QByteArray(reinterpret_cast<const char*>(frame->data()), 4) : QByteArray();
}
} // namespace

class ProtocolTest : public QObject {
    Q_OBJECT
private slots:
    void encoding_data();
    void encoding();
    void holdFrames();
};

// A frame is the count's low byte, its high byte, 1 for right or 0 for left, and 0x23. For example
// 640 = 2 * 256 + 128 gives 80 02. The explicit length of 4 keeps the zero bytes, at which a plain
// C string would end.
void ProtocolTest::encoding_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<QByteArray>("frame"); // empty: no encoding
    QTest::newRow("0 right") << 0 << Direction::Right << QByteArray("\x00\x00\x01\x23", 4);
    QTest::newRow("8 left") << 8 << Direction::Left << QByteArray("\x08\x00\x00\x23", 4);
    // A count byte may equal the terminator and is sent unchanged, so the end of a frame follows
    // from its length and not from the first 0x23.
    QTest::newRow("35 is the terminator's byte")
        << 35 << Direction::Left << QByteArray("\x23\x00\x00\x23", 4);
    QTest::newRow("50 right") << 50 << Direction::Right << QByteArray("\x32\x00\x01\x23", 4);
    QTest::newRow("255") << 255 << Direction::Left << QByteArray("\xFF\x00\x00\x23", 4);
    QTest::newRow("256") << 256 << Direction::Left << QByteArray("\x00\x01\x00\x23", 4);
    QTest::newRow("640 left") << 640 << Direction::Left << QByteArray("\x80\x02\x00\x23", 4);
    QTest::newRow("640 right") << 640 << Direction::Right << QByteArray("\x80\x02\x01\x23", 4);
    QTest::newRow("35 * 256 + 35") << 8995 << Direction::Right << QByteArray("\x23\x23\x01\x23", 4);
    QTest::newRow("32767") << 32767 << Direction::Right << QByteArray("\xFF\x7F\x01\x23", 4);
    QTest::newRow("-1 refused") << -1 << Direction::Left << QByteArray();
    // The low byte of -256 is zero, so a check of that byte alone would miss it.
    QTest::newRow("-256 refused") << -256 << Direction::Left << QByteArray();
    QTest::newRow("32768 refused") << 32768 << Direction::Right << QByteArray();
}

void ProtocolTest::encoding() {
    QFETCH(int, count);
    QFETCH(Direction, direction);
    QFETCH(QByteArray, frame);
    QCOMPARE(bytesOf(protocol::encodeMotion(count, direction)), frame);
}

// The constants must match what encodeMotion() gives for 50 steps (0x32) and for 8 steps.
void ProtocolTest::holdFrames() {
    QCOMPARE(bytesOf(protocol::rotateLeftFrame), QByteArray("\x32\x00\x00\x23", 4));
    QCOMPARE(bytesOf(protocol::rotateRightFrame), QByteArray("\x32\x00\x01\x23", 4));
    QCOMPARE(bytesOf(protocol::fineLeftFrame), QByteArray("\x08\x00\x00\x23", 4));
    QCOMPARE(bytesOf(protocol::fineRightFrame), QByteArray("\x08\x00\x01\x23", 4));
}

QTEST_GUILESS_MAIN(ProtocolTest)
#include "test_protocol.moc"
