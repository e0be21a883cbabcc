#pragma once
// The keys and buttons each remote sender holds down on this computer, kept per sender with
// the link they arrived over, so that they can be released when the link changes or ends.

#include "core/app_core.hpp"
#include "model/input/remote_input.hpp"

#include <string_view>
#include <vector>

namespace velmora::input {

// Updates the sender's entry for one accepted event arriving over `link_id`, and gives the
// releases of what an older link of the same sender left held (newest first), to be injected
// before the event. Presses add, releases remove; an entry whose list empties goes.
std::vector<model::RemoteInput> record_held_remote_input(core::TextMap<core::SenderHeldInput>& table,
    std::string_view sender_id, std::string_view link_id, const model::RemoteInput& input);

// Takes out the sender's entry when it was recorded through `link_id`; its releases, newest first.
std::vector<model::RemoteInput> take_sender_link_input(
    core::TextMap<core::SenderHeldInput>& table, std::string_view sender_id, std::string_view link_id);

// Empties the table; the releases of every sender, each sender's newest first.
std::vector<model::RemoteInput> take_all_held_remote_input(core::TextMap<core::SenderHeldInput>& table);

} // namespace velmora::input
