#pragma once
// The receiver's memory of real-time payloads already accepted, per sender.
//
// A payload may arrive twice or late (after a reconnect, or over a second path). Per sender the
// window keeps the few sessions accepted most recently and the highest sequence accepted in
// each, and refuses a payload whose sequence is not above the one remembered for its session.
//
// Not synchronised: the owner guards it with its own lock, held for the whole call. The call
// does no waiting or I/O, and once a sender's list exists it allocates nothing, so it is cheap
// enough to run for every pointer move.

#include "model/realtime/session_id.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::model {

struct SequenceWindowConfig {
    // Sessions remembered per sender; the least recently accepted is forgotten first.
    std::size_t sessions_per_sender = 8;
};

struct SessionSequence {
    SessionId session_id {};
    std::uint64_t highest_sequence = 0;
    friend bool operator==(const SessionSequence&, const SessionSequence&) = default;
};
static_assert(sizeof(SessionSequence) == 24);

class SequenceWindow {
public:
    explicit SequenceWindow(SequenceWindowConfig config = {});

    // The remembered sessions of a sender, least recently accepted first; empty when the sender
    // has never been looked up.
    std::span<const SessionSequence> sessions(std::string_view sender_device_id) const;
    std::size_t sender_count() const noexcept { return m_senders.size(); }
    const SequenceWindowConfig& config() const noexcept { return m_config; }

private:
    friend bool accept_datagram_sequence(SequenceWindow& window, std::string_view sender_device_id,
        const SessionId& session_id, std::uint64_t sequence);

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept
        {
            return std::hash<std::string_view> {}(text);
        }
    };

    std::vector<SessionSequence>& sessions_of(std::string_view sender_device_id);

    SequenceWindowConfig m_config;
    // Keyed by the device id derived from the key the secure channel authenticated, never by
    // anything the payload says. Lists are never removed.
    std::unordered_map<std::string, std::vector<SessionSequence>, TextHash, std::equal_to<>> m_senders;
};

// True: the payload is new for its session; it is remembered and the caller acts on it. False:
// a repeat or a late payload; the caller drops it silently and the window is left unchanged.
// A session not in the window is accepted whatever its first sequence (0 included), forgetting
// the sender's least recently accepted session when the list is full. Only accepted payloads
// refresh a session; a refused one neither updates nor moves it.
bool accept_datagram_sequence(SequenceWindow& window, std::string_view sender_device_id,
    const SessionId& session_id, std::uint64_t sequence);

} // namespace velmora::model
