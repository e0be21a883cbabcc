#include "network/input_sending.hpp"

#include "base/log.hpp"
#include "core/app_core.hpp"
#include "network/realtime_stream.hpp"
#include "network/remote_view_request.hpp"

namespace velmora::network {

RealtimeSender realtime_sender(std::shared_ptr<const NetworkContext> context)
{
    return
        [context](std::shared_ptr<core::AppCore> core, std::string_view target, model::DatagramEvent event) {
            return send_realtime_event(std::move(core), context, target, std::move(event));
        };
}

std::function<void(std::shared_ptr<core::AppCore>, std::string target)> remote_view_proposer(
    std::shared_ptr<const NetworkContext> context)
{
    // Held weakly: the context's link handlers own the input service that holds this proposer.
    return [weak = std::weak_ptr<const NetworkContext>(context)](
               std::shared_ptr<core::AppCore> core, std::string target) {
        auto context = weak.lock();
        if (!context) return;
        auto& tasks = core->tasks();
        if (!tasks.spawn(propose_remote_view(core, context, std::move(target)), "remote view proposal"))
            VELMORA_DEBUG(log_targets::network, "no remote view proposal: the core is stopping");
    };
}

} // namespace velmora::network
