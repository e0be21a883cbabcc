#include "app/backends.hpp"

#include "base/log.hpp"

#include <fmt/format.h>

namespace velmora::app {

Result<Backends> choose_backends(std::span<const BackendFactory> factories, const BackendOptions& options)
{
    std::string reasons;
    for (const BackendFactory& factory : factories) {
        auto backends = factory.create(options);
        if (backends) {
            VELMORA_INFO(log_targets::lib, "running on the {} backend", factory.name);
            return backends;
        }
        VELMORA_INFO(log_targets::lib, "the {} backend cannot run here: {}", factory.name, backends.error());
        if (!reasons.empty()) reasons += "; ";
        reasons += fmt::format("{}: {}", factory.name, backends.error().chain_text());
    }
    if (factories.empty()) return fail("no backend was given");
    return fail_format("no backend can run here ({})", reasons);
}

} // namespace velmora::app
