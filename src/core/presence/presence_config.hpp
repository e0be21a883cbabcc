#pragma once
// How long what is known of another computer counts: its last proven LAN contact, its last
// LAN announcement (and the paused word it carried) and the paused word it reported on a link.
// One window for all three; the rules that read it say whether its bound counts.

#include <chrono>

namespace velmora::core {

struct PresenceConfig {
    std::chrono::steady_clock::duration window = std::chrono::seconds(16);
};

} // namespace velmora::core
