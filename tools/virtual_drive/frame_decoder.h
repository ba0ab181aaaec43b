// SPDX-License-Identifier: MIT
#pragma once
// Reads the panel's byte stream as the drive does: motion frames of four bytes, count low byte,
// count high byte (at most 0x7F), direction byte (0 left, 1 right) and the terminator 0x23.
// Bytes that do not form such a frame are reported, never dropped silently, and decoding picks
// up again at the next frame.

#include <cstdint>
#include <vector>

namespace drive {

struct DecodedFrame {
    int count = 0;
    bool right = false;
    std::int64_t position = 0; // motor steps after this frame: right counts up, left down
};

struct DecoderEvent {
    enum class Kind { Frame, Malformed };
    Kind kind = Kind::Frame;
    DecodedFrame frame;
    std::vector<std::uint8_t> bytes; // the malformed bytes
};

class FrameDecoder {
public:
    // Takes one byte off the line; gives what it completes.
    std::vector<DecoderEvent> feed(std::uint8_t byte);
    // The line has ended: bytes of an unfinished frame are malformed.
    std::vector<DecoderEvent> finish();

    std::int64_t frames() const { return frames_; }
    std::int64_t stepsLeft() const { return stepsLeft_; }
    std::int64_t stepsRight() const { return stepsRight_; }
    std::int64_t position() const { return stepsRight_ - stepsLeft_; }
    std::int64_t malformedBytes() const { return malformedBytes_; }

private:
    void flushMalformed(std::vector<DecoderEvent>& events);

    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> malformed_;
    std::int64_t frames_ = 0;
    std::int64_t stepsLeft_ = 0;
    std::int64_t stepsRight_ = 0;
    std::int64_t malformedBytes_ = 0;
};

} // namespace drive
