#pragma once
// Memory a large clipboard took, given back once it is done with.

#include "clipboard/clipboard_config.hpp"

#include <cstddef>

namespace velmora::clipboard {

// After a bundle of `bytes` is done with (applied or sent, and dropped): for a large one, the
// receive block its message came in and the allocator's free memory go back to the system.
void return_clipboard_memory(std::size_t bytes, const ClipboardConfig& config);

} // namespace velmora::clipboard
