#pragma once
// The keys and buttons each remote sender holds down on this computer, kept per sender with
// the link they arrived over, so that they can be released when the link changes or ends.

#include "core/core_tables.hpp"
#include "core/ranked_lock.hpp"
#include "core/text_map.hpp"
#include "input/receive/sender_hearing.hpp"
#include "model/input/remote_input.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::input {

// What one remote sender holds down here, and the link it came through.
struct SenderHeldInput {
    std::string link_id;
    std::vector<core::HeldInput> held; // press order, no duplicates
};

using HeldRemoteInputMap = core::TextMap<SenderHeldInput>;

// The table of every remote sender, owned by input sharing and taken alone.
class HeldRemoteInput {
public:
    explicit HeldRemoteInput(RandomSource& random)
        : m_table(core::seeded_map<SenderHeldInput>(random))
    {
    }
    [[nodiscard]] auto lock() { return m_table.lock(); }

private:
    core::RankedGuarded<HeldRemoteInputMap, core::LockRank::HeldRemoteInput> m_table;
};

// Updates the sender's entry for one accepted event arriving over `link_id`, and gives the
// releases of what an older link of the same sender left held (newest first), to be injected
// before the event. Presses add, releases remove; an entry whose list empties goes.
std::vector<model::RemoteInput> record_held_remote_input(HeldRemoteInputMap& table,
    std::string_view sender_id, std::string_view link_id, const model::RemoteInput& input);

// Takes out every entry whose sender has not been heard over the entry's link for `silence` or
// longer (one never heard is left alone); their releases, each sender's newest first.
struct SilentSenderInput {
    std::string sender_id;
    std::vector<model::RemoteInput> releases;
};
std::vector<SilentSenderInput> take_silent_sender_input(HeldRemoteInputMap& table,
    const SenderHearing& hearing, SenderHearing::Instant now, std::chrono::milliseconds silence);

// Takes out the sender's entry when it was recorded through `link_id`; its releases, newest first.
std::vector<model::RemoteInput> take_sender_link_input(
    HeldRemoteInputMap& table, std::string_view sender_id, std::string_view link_id);

// Empties the table; the releases of every sender, each sender's newest first.
std::vector<model::RemoteInput> take_all_held_remote_input(HeldRemoteInputMap& table);

} // namespace velmora::input
