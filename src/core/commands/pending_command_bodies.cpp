// Group commands whose bodies are not built yet: after the permission check they answer
// "not available yet".

#include "core/commands/command_bodies.hpp"
#include "core/permission_check.hpp"
#include "core/ports/inert_ports.hpp"

namespace velmora::core {
namespace {

Result<void> not_available(const ProcessFlags& flags)
{
    if (auto allowed = require_permissions(flags); !allowed) return allowed;
    return fail(not_available_text);
}

} // namespace

async::Task<Result<void>> rename_group(AppCore& core, std::string)
{
    co_return not_available(core.flags);
}

async::Task<Result<void>> rename_device(AppCore& core, std::string)
{
    co_return not_available(core.flags);
}

async::Task<Result<void>> update_layout(AppCore& core, std::vector<model::LayoutNode>)
{
    co_return not_available(core.flags);
}

async::Task<Result<void>> update_settings(AppCore& core, nlohmann::json)
{
    co_return not_available(core.flags);
}

async::Task<Result<void>> update_group_settings(AppCore& core, model::GroupSettingsPatch)
{
    co_return not_available(core.flags);
}

} // namespace velmora::core
