#include "network/presence/presence_records.hpp"

#include "core/app_core.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"

namespace velmora::network {

void record_member_pause(core::AppCore& core, std::string_view id, std::optional<bool> paused)
{
    if (!paused || !core::is_listed_member(core, id)) return;
    if (core.presence().record_pause_report(id, *paused)) core::emit_snapshot(core);
}

} // namespace velmora::network
