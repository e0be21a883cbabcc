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

async::Task<Result<void>> request_join(AppCore& core, std::string, std::optional<std::string>)
{
    co_return not_available(core.flags);
}

async::Task<Result<void>> respond_to_join(AppCore& core, std::string, bool approved)
{
    // Refusing a request needs no permissions.
    if (!approved) co_return fail(not_available_text);
    co_return not_available(core.flags);
}

} // namespace velmora::core
