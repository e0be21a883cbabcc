#include "relay/relay_tasks.hpp"

#include "base/environment.hpp"
#include "base/log.hpp"
#include "relay/relay_session_loop.hpp"

namespace velmora::relay {

bool start_relay_tasks(
    const RelayClientParts& parts, core::IncomingRelayStreamHandler serve_incoming, RelayTaskOptions options)
{
    auto relay = parts.core->relay_shared();
    if (!relay) return false;
    auto requests = relay->request_receiver.with(
        [](std::optional<core::RelayRequestReceiver>& slot) { return std::exchange(slot, std::nullopt); });
    if (!requests) return false;

    auto [incoming_sender, incoming_receiver]
        = async::make_channel<IncomingRelayStream>(incoming_stream_capacity);
    parts.core->spawn(accept_relay_sessions(std::move(incoming_receiver), std::move(serve_incoming)),
        "relay stream acceptor");
    RelayWorkerInputs inputs { relay, parts.presence, parts.core, parts.links, std::move(*requests),
        std::move(incoming_sender), options.environment ? *options.environment : process_environment(),
        options.run_session ? std::move(options.run_session) : RelaySessionRunner(run_relay_session),
        options.timings };
    parts.core->spawn(relay_worker_task(std::move(inputs)), "relay worker");
    return true;
}

async::Task<void> accept_relay_sessions(
    IncomingStreamReceiver incoming, core::IncomingRelayStreamHandler serve)
{
    // The handler starts a task per stream, so a slow handshake never holds up the next one.
    while (auto stream = co_await incoming.receive())
        serve(std::move(*stream));
}

async::Task<void> relay_worker_task(RelayWorkerInputs inputs)
{
    co_await run_relay_worker(std::move(inputs));
    VELMORA_DEBUG(log_targets::relay, "relay worker stopped");
}

namespace {

class RelayClientPort final : public core::RelayPort {
public:
    RelayClientPort(RelayClientParts parts, RelayTaskOptions options)
        : m_parts(std::move(parts))
        , m_options(std::move(options))
    {
    }

    // The worker looks at the policy and the hold every half second on its own.
    void relay_policy_changed() override { }

    bool start_relay_tasks(core::IncomingRelayStreamHandler serve_incoming) override
    {
        m_relay = m_parts.core->relay_shared();
        return relay::start_relay_tasks(m_parts, std::move(serve_incoming), m_options);
    }

    // Asks the worker (or the session it runs) for a stream and waits for its answer.
    async::Task<Result<std::unique_ptr<secure::RelayStream>>> open_session(
        core::OpenSessionRequest request) override
    {
        auto relay = m_relay.lock();
        if (!relay) co_return fail(core::relay_worker_stopped_error());
        auto [reply, answer] = async::make_one_shot<core::RelayStreamResult>();
        core::OpenStreamRequest open { std::move(request.target_device_id), std::move(reply),
            request.priority };
        if (!relay->requests.try_send(std::move(open))) co_return fail(core::relay_worker_stopped_error());
        relay.reset();
        auto result = co_await answer.receive();
        if (!result) co_return fail(ErrorKind::Unavailable, "encrypted relay session ended");
        co_return std::move(*result);
    }

private:
    RelayClientParts m_parts;
    RelayTaskOptions m_options;
    std::weak_ptr<core::RelayShared> m_relay;
};

} // namespace

std::shared_ptr<core::RelayPort> make_relay_client_port(RelayClientParts parts, RelayTaskOptions options)
{
    return std::make_shared<RelayClientPort>(std::move(parts), std::move(options));
}

} // namespace velmora::relay
