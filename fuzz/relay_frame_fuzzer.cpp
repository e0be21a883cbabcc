// Fuzz target: any Binary message a relay may send, through parse_relay_frame and the stream frame
// reader.
//
// An accepted frame must build back to the same bytes, and so must an accepted stream frame.

#include "relay/relay_frame.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velmora::relay;
    std::span<const std::uint8_t> input(data, size);
    auto frame = parse_relay_frame(input);
    if (!frame) {
        if (frame.error().message().empty()) std::abort();
        return 0;
    }
    auto rebuilt = build_relay_frame(frame->session_id, frame->sequence, frame->payload);
    if (!rebuilt || !std::equal(rebuilt->begin(), rebuilt->end(), input.begin(), input.end())) std::abort();

    auto stream = read_stream_frame(frame->payload);
    if (!stream) {
        if (stream.error().message().empty()) std::abort();
        return 0;
    }
    if (const auto* read = std::get_if<StreamFrame>(&*stream)) {
        auto again = build_stream_frame(read->kind, read->stream_id, read->body);
        if (!std::equal(again.begin(), again.end(), frame->payload.begin(), frame->payload.end()))
            std::abort();
    }
    return 0;
}
