#include "core/app_core.hpp"

#include "base/log.hpp"

#include <boost/system/error_code.hpp>

namespace velmora::core {
namespace {

class StateFileStore final : public SavedStateStore {
public:
    explicit StateFileStore(model::StateFileServices services)
        : m_services(services)
    {
    }
    Result<model::PersistedState> load(const std::filesystem::path& path) override
    {
        return model::load_persisted_state(path, m_services);
    }
    Result<void> save(const std::filesystem::path& path, const model::PersistedState& state) override
    {
        return model::save_persisted_state(path, state, m_services);
    }

private:
    model::StateFileServices m_services;
};

std::uint64_t seed_from(RandomSource& random)
{
    return random_u64(random);
}

} // namespace

std::shared_ptr<SavedStateStore> make_state_file_store(model::StateFileServices services)
{
    return std::make_shared<StateFileStore>(services);
}

std::size_t SeededTextHash::operator()(std::string_view text) const noexcept
{
    // FNV-1a over the seed and the text; the seed keeps other computers from choosing ids that
    // collide in our tables.
    std::uint64_t hash = 0xcbf29ce484222325ull ^ seed;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

template <typename Value> TextMap<Value> seeded_map(RandomSource& random)
{
    return TextMap<Value>(0, SeededTextHash { seed_from(random) });
}

AppCore::AppCore(CoreServices injected, Parts parts)
    : m_data_directory_lock(std::move(parts.data_directory_lock))
    , services(std::move(injected))
    , state_path(std::move(parts.state_path))
    , store(std::move(parts.store))
    , realtime_session_id(random_bytes<model::session_id_size>(services.random))
    , realtime_executor(services.realtime_executor ? services.realtime_executor : services.executor)
    , blocking_executor(services.blocking_executor ? services.blocking_executor : services.executor)
    , udp_socket(std::move(parts.udp_socket))
    , tcp_port(parts.tcp_port)
    , udp_port(parts.udp_port)
    , persisted(std::move(parts.persisted))
    , device_static_key(std::make_shared<const model::X25519PrivateKey>(std::move(parts.static_key)))
    , lan_peers(seeded_map<LanPeer>(services.random))
    , incoming_joins(seeded_map<PendingJoinRequest>(services.random))
    , outgoing_joins(seeded_map<OutgoingJoin>(services.random))
    , realtime_slots(seeded_map<std::shared_ptr<RealtimeStreamSlot>>(services.random))
    , held_remote_input(seeded_map<SenderHeldInput>(services.random))
    , peer_pause_reports(seeded_map<PauseReport>(services.random))
    , lan_upgrade_backoff(seeded_map<LanUpgradeBackoff>(services.random))
    , sync_cooldown(seeded_map<Instant>(services.random))
    , relay(std::make_shared<RelayShared>())
    , tasks(services.executor)
{
    persisted.with([&](const model::PersistedState& state) { publish_routing_view(state); });
}

AppCore::~AppCore()
{
    shutdown();
}

void AppCore::publish_routing_view(const model::PersistedState& state)
{
    m_routing_view.store(make_routing_view(state));
}

void AppCore::raise_membership_signal()
{
    membership_generation.fetch_add(1, std::memory_order_acq_rel);
    membership_changed.notify_all();
}

void AppCore::request_exit()
{
    exiting.store(true, std::memory_order_release);
    exit_requested.request_stop();
}

Result<void> AppCore::start_thread(std::string_view role, std::function<void()> body)
{
    auto thread = async::ProgramThread::start(role, std::move(body));
    if (!thread) return fail(std::move(thread.error()));
    m_threads.with(
        [&](std::vector<async::ProgramThread>& threads) { threads.push_back(std::move(*thread)); });
    return {};
}

void AppCore::shutdown()
{
    if (m_shut_down.exchange(true)) return;
    request_exit();
    ports.network->stop_discovery();
    ports.input->show_cursor();
    ports.input->release_remote_held_input();
    tasks.close_and_cancel();
    if (!tasks.wait_idle(config.shutdown_wait))
        VELMORA_WARN(log_targets::core, "{} core tasks did not end in time", tasks.running());
    // Threads watch exit_requested; joined outside the guard.
    auto threads = m_threads.with([](std::vector<async::ProgramThread>& held) { return std::move(held); });
    for (auto& thread : threads) {
        if (!thread.joinable()) continue;
        // A thread that drops the last handle ends the core itself and cannot join itself.
        if (thread.name() == async::current_thread_name())
            thread.detach();
        else
            thread.join();
    }
    if (udp_socket) {
        boost::system::error_code ignored;
        udp_socket->close(ignored);
    }
}

} // namespace velmora::core
