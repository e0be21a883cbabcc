#pragma once
// Receiving remote input: the controlled computer's side of the real-time stream. Each
// decoded real-time payload of a link is checked (trusted sender, new sequence, pause), its
// keys normalised by the sender's platform and its held keys and buttons recorded, then it is
// handed to the injection worker.

#include "base/error.hpp"
#include "core/input_view.hpp"
#include "core/ranked_lock.hpp"
#include "input/inject/echo_deadlines.hpp"
#include "input/input_config.hpp"
#include "input/receive/held_remote_input.hpp"
#include "input/receive/sender_hearing.hpp"
#include "model/input/remote_input.hpp"
#include "model/realtime/datagram_payload.hpp"
#include "model/realtime/sequence_window.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace velmora::input {

// The sequences each sender's sessions have reached, which a replayed datagram does not pass.
// Every received pointer move passes it, so it has a lock of its own.
using ReplayWindow = core::RankedGuarded<model::SequenceWindow, core::LockRank::SequenceWindow>;

// Where accepted input goes: this computer's injection worker.
class RemoteInputPoster {
public:
    virtual ~RemoteInputPoster() = default;
    virtual ReplayWindow& replay_window() = 0;
    // Told when remote pointer input arrives.
    virtual EchoHandoffs& echoes() = 0;
    virtual void post_remote_input(model::RemoteInput input) = 0;
    // What the senders hold down here, recorded before each event is posted.
    virtual HeldRemoteInput& held_remote_input() = 0;
    // The sender spoke over `link_id` at `now`: an accepted event, before what it holds is
    // recorded.
    virtual void note_sender_heard(
        std::string_view /*sender_id*/, std::string_view /*link_id*/, SenderHearing::Instant /*now*/)
    {
    }
    // After an event was recorded, while the table holds something.
    virtual void held_input_recorded() { }
};

inline constexpr std::string_view untrusted_sender_text = "untrusted real-time input sender";

// Fails only for an untrusted sender, which ends the link; every dropped event is a success.
Result<void> handle_realtime_payload(const core::InputView& core,
    std::span<const std::uint8_t> peer_static_key, std::string_view link_id,
    const model::DatagramPayload& payload, RemoteInputPoster& poster);

// The key as this computer injects it: a Windows sender's media virtual keys become private
// codes; a raw code from another platform (or a Windows one in the other platforms' range)
// is none, and the event is dropped. None for `platform` means the sender was not found.
std::optional<model::Key> normalize_received_key(std::optional<model::Platform> platform, model::Key key);

} // namespace velmora::input
