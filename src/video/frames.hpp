#pragma once
// Pictures on their way from the screen to the viewer.

#include <cstdint>
#include <vector>

namespace velmora::video {

struct RealtimeFrame {
    std::uint64_t captured_at_ms = 0;
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct EncodedFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> jpeg;
};

// A picture encoded into a stream's own buffer: its size there and when it was captured.
struct StreamPicture {
    std::uint64_t captured_at_ms = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PreviewFrame {
    std::uint64_t captured_at_ms = 0;
    EncodedFrame frame;
};

} // namespace velmora::video
