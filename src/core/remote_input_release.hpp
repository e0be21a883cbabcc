#pragma once
// Releasing the keys and buttons that other computers hold down here: what the network asks of
// input sharing when a sender's link ends or the network changes under it. Input sharing
// implements it (through its port); the network is handed it at construction.

#include <string_view>

namespace velmora::core {

class RemoteInputRelease {
public:
    virtual ~RemoteInputRelease() = default;
    // Releases every key and button that remote senders hold down here.
    virtual void release_remote_held_input() = 0;
    // Releases what `sender_device_id` holds down here when it came through `link_id`.
    virtual void release_sender_session_input(std::string_view sender_device_id, std::string_view link_id)
        = 0;
};

} // namespace velmora::core
