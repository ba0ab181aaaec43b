// SPDX-License-Identifier: MIT
#include "frame_decoder.h"

namespace drive {
namespace {
// Reads four elements unchecked, so feed() calls it only once pending_ holds four.
bool isFrame(const std::vector<std::uint8_t>& b) {
    return b[3] == 0x23 && b[2] <= 0x01 && b[1] <= 0x7F;
}
} // namespace

std::vector<DecoderEvent> FrameDecoder::feed(std::uint8_t byte) {
    std::vector<DecoderEvent> events;
    pending_.push_back(byte);
    if (pending_.size() < 4)
        return events;
    if (!isFrame(pending_)) {
        // Not a frame here: the first byte is out of step; try again one byte on.
        malformed_.push_back(pending_.front());
        // With 05 10 00 01 23, the first four bytes fail on the last one; 05 moves out, and the
        // next byte completes 10 00 01 23: 16 steps right.
        pending_.erase(pending_.begin());
        return events;
    }
    // Skipped bytes came earlier on the line, so their event goes ahead of the frame's.
    flushMalformed(events);
    DecoderEvent event;
    event.frame.count = pending_[0] | (pending_[1] << 8);
    event.frame.right = pending_[2] == 0x01;
    (event.frame.right ? stepsRight_ : stepsLeft_) += event.frame.count;
    ++frames_;
    // Taken after the tallies above, so it includes this frame.
    event.frame.position = position();
    pending_.clear();
    events.push_back(std::move(event));
    return events;
}

std::vector<DecoderEvent> FrameDecoder::finish() {
    std::vector<DecoderEvent> events;
    // At most three bytes wait here, all newer than those in malformed_.
    malformed_.insert(malformed_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    flushMalformed(events);
    return events;
}

void FrameDecoder::flushMalformed(std::vector<DecoderEvent>& events) {
    if (malformed_.empty())
        return;
    malformedBytes_ += static_cast<std::int64_t>(malformed_.size());
    DecoderEvent event;
    event.kind = DecoderEvent::Kind::Malformed;
    event.bytes = std::move(malformed_);
    // A moved-from vector has no guaranteed content; this makes it empty.
    malformed_.clear();
    events.push_back(std::move(event));
}

} // namespace drive
