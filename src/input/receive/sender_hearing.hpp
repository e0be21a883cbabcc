#pragma once
// When each remote sender was last heard, and over which link: what a sender holds down here is
// let go once it has gone silent. One entry per trusted sender, the latest link's.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::input {

class SenderHearing {
public:
    using Instant = std::chrono::steady_clock::time_point;

    void heard(std::string_view sender_id, std::string_view link_id, Instant now);
    // When the sender was last heard over `link_id`; none when it never was, or was heard over
    // another link since.
    std::optional<Instant> last_heard(std::string_view sender_id, std::string_view link_id) const;

private:
    struct Heard {
        std::string link_id;
        Instant at {};
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Heard, std::less<>> m_heard;
};

} // namespace velmora::input
