#include "clipboard/clipboard_memory.hpp"

#include "base/log.hpp"
#include "platform/memory_return.hpp"
#include "protocol/secure/message_buffer.hpp"

namespace velmora::clipboard {

void return_clipboard_memory(std::size_t bytes, const ClipboardConfig& config)
{
    if (bytes < config.return_memory_from_bytes) return;
    secure::MessageBuffer::release_kept_block();
    platform::return_free_memory();
    VELMORA_DEBUG(log_targets::clipboard, "clipboard memory returned bytes={}", bytes);
}

} // namespace velmora::clipboard
