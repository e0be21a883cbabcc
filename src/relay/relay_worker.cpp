#include "relay/relay_worker.hpp"

#include "base/async/timeout.hpp"
#include "base/base64.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "relay/relay_core_reads.hpp"
#include "relay/relay_refusals.hpp"
#include "relay/relay_request_wait.hpp"
#include "relay/relay_sign_in.hpp"
#include "relay/relay_status.hpp"
#include "relay/relay_url.hpp"
#include "relay/sign_in_crypto.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

namespace velmora::relay {
namespace {

using async::Task;
using Clock = async::TimerClock;
constexpr auto wake_period = std::chrono::duration_cast<Clock::duration>(worker_wake_period);

// Wake-ups at fixed points of program time from the start of a wait. A slice measured from
// whenever the clock is read next would move when time passes between a check of the exit and
// the arming of the timer: the exit set just before that step would wait a slice more.
class WakeGrid {
public:
    explicit WakeGrid(Clock::time_point start)
        : m_next(start + wake_period)
    {
    }
    // The first wake-up point not yet passed at `now`, or the one `now` has just reached.
    Clock::time_point next_after(Clock::time_point now)
    {
        if (now > m_next) m_next += wake_period * ((now - m_next) / wake_period);
        const auto point = m_next;
        if (now >= m_next) m_next += wake_period;
        return point;
    }

private:
    Clock::time_point m_next;
};

bool is_cancellation(const boost::system::system_error& error)
{
    return error.code() == boost::asio::error::operation_aborted;
}

// Everything one attempt is built on; dropped with the attempt.
struct ConnectionPlan {
    std::string configured_url;
    ValidatedRelayUrl url;
    core::IdentityAndKey identity;
    model::SecretText secret_text;
    RelayGroupCredentials credentials;
};

// The worker's state from one pass to the next.
struct WorkerState {
    std::uint32_t attempts = 0;
    std::chrono::nanoseconds delay { 0 };
    bool network_change_ends_wait = true;
};

class Worker {
public:
    explicit Worker(RelayWorkerInputs inputs)
        : m_in(std::move(inputs))
    {
    }

    Task<void> run_until_exit()
    {
        for (;;) {
            m_state.delay = std::chrono::nanoseconds::zero();
            m_state.network_change_ends_wait = true;
            auto wanted = relay_wanted_now(*m_in.core);
            if (wanted == RelayWanted::Exiting) break;
            if (wanted != RelayWanted::Wanted) {
                co_await idle_wait();
                continue;
            }
            auto end = co_await guarded_attempt();
            if (end == PassEnd::Stop) co_return; // the session said Stop
            if (end == PassEnd::Cancelled) break;
        }
        stop();
    }

    // Stopping: also the path taken when the task is cancelled at shutdown.
    void stop()
    {
        set_status(RelayStatusValue { RelayStatus::Disabled, std::nullopt });
        refuse_queued_relay_requests(m_in.requests, shutting_down_text);
    }

private:
    enum class PassEnd { Next, Stop, Cancelled };

    // One bad pass must not end the worker: a bug surfaces as a failed attempt. Cancellation
    // (shutdown) ends the loop like the exiting flag.
    Task<PassEnd> guarded_attempt()
    {
        std::optional<std::string> failure;
        try {
            co_return co_await attempt();
        } catch (const boost::system::system_error& error) {
            if (is_cancellation(error))
                failure.reset();
            else
                failure = error.what();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!failure || m_in.core->exiting()) co_return PassEnd::Cancelled;
        VELMORA_WARN(log_targets::relay, "relay worker pass failed: {}", *failure);
        RelayEndReason reason { fmt::format("could not reach the Internet relay: {}", *failure),
            RelayEndKind::Transport, 0, std::nullopt };
        co_await end_and_wait(std::move(reason));
        co_return PassEnd::Next;
    }

    Task<PassEnd> attempt()
    {
        auto prepared = prepare_plan();
        if (!prepared) {
            // A bad URL or secret is shown with its whole chain and retried like a failed
            // connection; it is the user's to fix, so it is not logged.
            take_backoff(
                RelayEndReason { prepared.error().message(), RelayEndKind::Transport, 0, std::nullopt });
            set_status(status_for_setup_error(prepared.error()));
            co_await backoff_wait();
            co_return PassEnd::Next;
        }
        // Held as an optional so that the secrets go before the session runs.
        std::optional<ConnectionPlan> plan(std::move(*prepared));
        set_status(RelayStatusValue { RelayStatus::Connecting, std::nullopt });
        install_tls_crypto_provider();
        auto connected = co_await connect_relay(plan->url, m_in.timings.connect_step);
        if (!connected.socket) {
            co_await end_and_wait(std::move(*connected.end));
            co_return PassEnd::Next;
        }
        auto local_address = connected.socket->local_address();
        auto signed_in = co_await sign_in_to_relay(*connected.socket,
            SignInInputs { plan->url.host, plan->identity.identity, *plan->identity.static_key,
                plan->credentials, m_in.timings.connect_step });
        if (auto* end = std::get_if<RelayEndReason>(&signed_in)) {
            co_await end_and_wait(std::move(*end));
            co_return PassEnd::Next;
        }
        m_in.relay->connection_count.fetch_add(1, std::memory_order_relaxed);
        set_status(RelayStatusValue { RelayStatus::Connected, std::nullopt });

        auto outcome = co_await run_session(std::move(connected.socket),
            std::move(std::get<Authenticated>(signed_in)), local_address, std::move(*plan));
        plan.reset();
        forget_relay_presence();
        switch (outcome.end) {
        case RelaySessionEnd::NotWanted:
            co_return PassEnd::Next;
        case RelaySessionEnd::Reconfigure:
            m_state.attempts = 0;
            co_return PassEnd::Next;
        case RelaySessionEnd::Stop:
            set_status(RelayStatusValue { RelayStatus::Disabled, std::nullopt });
            co_return PassEnd::Stop;
        case RelaySessionEnd::Ended:
            break;
        }
        RelayEndReason reason = outcome.reason ? std::move(*outcome.reason)
                                               : RelayEndReason { "The Internet relay connection ended",
                                                     RelayEndKind::Transport, 0, std::nullopt };
        co_await end_and_wait(std::move(reason));
        co_return PassEnd::Next;
    }

    // The plan's secrets stay behind: the session gets only what it compares on its re-checks.
    Task<RelaySessionOutcome> run_session(std::unique_ptr<RelaySocket> socket, Authenticated authenticated,
        std::optional<boost::asio::ip::address> local_address, ConnectionPlan plan)
    {
        RelaySessionInputs session { std::move(socket), std::move(authenticated), local_address, m_in.relay,
            m_in.presence, m_in.core, m_in.links, m_in.environment, plan.configured_url,
            plan.identity.identity.publicKey, std::string(plan.secret_text.view()), m_in.requests,
            m_in.incoming_streams, m_in.timings };
        co_return co_await m_in.run_session(std::move(session));
    }

    Result<ConnectionPlan> prepare_plan()
    {
        ConnectionPlan plan;
        plan.identity = m_in.core->identity_and_static_key();
        plan.configured_url = configured_relay_url(*m_in.core, m_in.environment);
        VELMORA_TRY_ASSIGN(plan.url, validate_relay_url(plan.configured_url));
        plan.secret_text = m_in.core->group_secret_text();
        auto secret = base64url_decode(plan.secret_text.view());
        if (!secret) return fail(Error::wrap("the group secret is invalid", std::move(secret.error())));
        auto credentials = derive_relay_credentials(*secret);
        model::wipe_secret(secret->data(), secret->size());
        if (!credentials) return fail(std::move(credentials.error()));
        plan.credentials = std::move(*credentials);
        if (!plan.identity.static_key) return fail("this computer has no static key");
        return plan;
    }

    // After an attempt or a session ended with a reason.
    Task<void> end_and_wait(RelayEndReason reason)
    {
        VELMORA_DEBUG(log_targets::relay, "encrypted relay connection ended: {}", reason.text);
        auto backoff = take_backoff(reason);
        set_status(status_after_end(backoff, reason));
        co_await backoff_wait();
    }

    RelayBackoff take_backoff(const RelayEndReason& reason)
    {
        double x = backoff_fraction(m_in.core->random_u64());
        auto backoff = relay_backoff(reason, m_state.attempts, x);
        m_state.attempts = backoff.attempts;
        m_state.delay = backoff.delay;
        m_state.network_change_ends_wait = backoff.network_change_ends_wait;
        return backoff;
    }

    // The relay is not wanted: refuse stream requests, look again every wake period.
    Task<void> idle_wait()
    {
        m_state.attempts = 0;
        set_status(RelayStatusValue { RelayStatus::Disabled, std::nullopt });
        WakeGrid wakes(Clock::now());
        for (;;) {
            const auto slice_end = wakes.next_after(Clock::now());
            while (co_await wait_for_request(m_in.requests, slice_end)) {
                if (m_in.core->exiting()) co_return; // the pass stops and answers the queue
                refuse_queued_relay_requests(m_in.requests, fallback_off_text);
            }
            auto wanted = relay_wanted_now(*m_in.core);
            if (wanted == RelayWanted::Exiting || wanted == RelayWanted::Wanted) co_return;
        }
    }

    Task<void> backoff_wait()
    {
        if (m_state.delay <= std::chrono::nanoseconds::zero()) co_return;
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(m_state.delay);
        bool reset_after_wait = false;
        WakeGrid wakes(Clock::now());
        for (;;) {
            auto now = Clock::now();
            if (now >= deadline) {
                if (reset_after_wait) m_state.attempts = 0;
                co_return;
            }
            auto slice_end = std::min(deadline, wakes.next_after(now));
            if (!co_await wait_for_request(m_in.requests, slice_end)) {
                if (m_in.core->exiting() || relay_wanted_now(*m_in.core) == RelayWanted::NotAllowed)
                    co_return;
                continue;
            }
            if (m_in.core->exiting()) co_return;
            while (auto request = m_in.requests.try_receive()) {
                auto* event = std::get_if<core::NetworkEventRequest>(&*request);
                if (!event) {
                    refuse_relay_request(std::move(*request), reconnecting_text);
                    continue;
                }
                if (!event->changed || m_state.network_change_ends_wait) {
                    m_state.attempts = 0;
                    co_return;
                }
                // A change of interfaces may not cut a wait the relay asked for, but the next
                // attempt counts as a first one.
                reset_after_wait = true;
            }
        }
    }

    // No link may wait on a relay that is gone: forget every present peer and close its link.
    void forget_relay_presence()
    {
        auto present = m_in.presence->take_all();
        for (const auto& [device_id, key] : present) {
            m_in.links->close_relay_link(device_id);
            m_in.core->emit_snapshot();
        }
    }

    void set_status(const RelayStatusValue& value)
    {
        m_in.core->set_relay_status(static_cast<model::RelayStatus>(value.status), value.text);
    }

    RelayWorkerInputs m_in;
    WorkerState m_state;
};

} // namespace

Task<void> run_relay_worker(RelayWorkerInputs inputs)
{
    Worker worker(std::move(inputs));
    bool cancelled = false;
    try {
        co_await worker.run_until_exit();
    } catch (const boost::system::system_error& error) {
        if (!is_cancellation(error)) throw;
        cancelled = true;
    }
    // Cancelled at shutdown while waiting: the same end as seeing the exiting flag.
    if (cancelled) worker.stop();
}

} // namespace velmora::relay
