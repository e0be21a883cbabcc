#include "video/core_video_port.hpp"

#include "platform/memory_return.hpp"
#include "protocol/secure/message_buffer.hpp"

namespace velmora::video {
namespace {

// A stream's pictures came and went by the megabyte; once it ends, that memory, and the large
// receive block kept for the next picture, go back to the system.
void return_stream_memory()
{
    secure::MessageBuffer::release_kept_block();
    platform::return_free_memory();
}

} // namespace

CoreVideoPort::CoreVideoPort(
    std::shared_ptr<core::VideoView> core, PreviewStreamServices stream, VideoLinkOpener open_link)
    : m_core(std::move(core))
    , m_stream(std::move(stream))
    , m_open_link(std::move(open_link))
{
}

async::Task<void> CoreVideoPort::run_remote_view_stream(model::VideoLease lease)
{
    // Without a core the link is not opened and no lease is held: the stream ends quietly.
    co_await video::run_remote_view_stream(*m_core, std::move(lease), m_open_link);
    return_stream_memory();
}

async::Task<Result<void>> CoreVideoPort::stream_preview_frames(
    secure::SecureLink& link, model::VideoLease lease, bool over_relay)
{
    auto streamed
        = co_await video::stream_preview_frames(*m_core, link, std::move(lease), over_relay, m_stream);
    return_stream_memory();
    co_return streamed;
}

} // namespace velmora::video
