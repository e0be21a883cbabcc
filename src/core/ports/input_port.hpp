#pragma once
// What the core asks of input sharing.

#include <string_view>

namespace velmora::core {

class InputPort {
public:
    virtual ~InputPort() = default;

    // Releases every key and button that remote senders hold down here.
    virtual void release_remote_held_input() = 0;
    // Releases what `sender_device_id` holds down here when it came through `link_id`.
    virtual void release_sender_session_input(std::string_view sender_device_id, std::string_view link_id)
        = 0;
    // Makes the local cursor visible again (exit path, input returning).
    virtual void show_cursor() = 0;
};

} // namespace velmora::core
