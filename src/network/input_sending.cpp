#include "network/input_sending.hpp"

#include "base/log.hpp"
#include "network/realtime_stream.hpp"
#include "network/remote_view_request.hpp"

namespace velmora::network {

namespace {

// The send borrows the target's id: this frame owns it until the send has ended.
async::Task<Result<void>> send_with_owned_target(std::shared_ptr<core::AppCore> core,
    std::shared_ptr<const NetworkContext> context, std::string target, model::DatagramEvent event)
{
    co_return co_await send_realtime_event(std::move(core), std::move(context), target, std::move(event));
}

} // namespace

RealtimeSender realtime_sender(std::shared_ptr<const NetworkContext> context)
{
    return [context](std::shared_ptr<core::AppCore> core, std::string target, model::DatagramEvent event) {
        return send_with_owned_target(std::move(core), context, std::move(target), std::move(event));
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
