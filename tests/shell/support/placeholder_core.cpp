#include "shell/support/placeholder_core.hpp"

#include "model/payload/payload_json.hpp"

#include <algorithm>
#include <array>

namespace velmora::shell {
namespace {

// The group commands of the core; the shell answers its own commands before they reach here.
constexpr std::array<std::string_view, 10> core_commands { "request_join", "respond_to_join", "rename_group",
    "rename_device", "disconnect_group", "update_layout", "update_settings", "update_group_settings",
    "remove_group_member", "stop_video_lease" };

} // namespace

PlaceholderCore::PlaceholderCore(std::string device_name)
    : m_device_name(std::move(device_name))
{
}

Result<void> PlaceholderCore::start(ShellServices& shell)
{
    m_shell = &shell;
    return {};
}

Result<void> PlaceholderCore::start_network()
{
    if (m_shell) m_shell->emit_event("velmora://snapshot", snapshot_json());
    return {};
}

bool PlaceholderCore::dispatch(CoreCommand command, CommandReply reply)
{
    if (command.name == "get_snapshot") {
        reply(snapshot_json());
        return true;
    }
    if (std::ranges::find(core_commands, command.name) == core_commands.end()) return false;
    reply(fail("This is not available yet"));
    return true;
}

std::string PlaceholderCore::snapshot_json() const
{
    model::AppSnapshot snapshot;
    snapshot.permissionsReady = true;
    snapshot.device.name = m_device_name;
    snapshot.device.platform = model::Platform::Linux;
    return model::app_snapshot_json(snapshot);
}

} // namespace velmora::shell
