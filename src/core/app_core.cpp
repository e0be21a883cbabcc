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

} // namespace

std::shared_ptr<SavedStateStore> make_state_file_store(model::StateFileServices services)
{
    return std::make_shared<StateFileStore>(services);
}

AppCore::AppCore(CoreServices injected, Parts parts)
    : m_data_directory_lock(std::move(parts.data_directory_lock))
    , m_services(std::move(injected))
    , m_realtime_session_id(random_bytes<model::session_id_size>(m_services.random))
    , m_realtime_executor(m_services.realtime_executor ? m_services.realtime_executor : m_services.executor)
    , m_blocking_executor(m_services.blocking_executor ? m_services.blocking_executor : m_services.executor)
    , m_udp_socket(std::move(parts.udp_socket))
    , m_tcp_port(parts.tcp_port)
    , m_udp_port(parts.udp_port)
    , m_group(std::move(parts.state_path), std::move(parts.store), std::move(parts.persisted),
          std::move(parts.static_key))
    , m_lan_peers(m_services.random, m_services.clock, lan_table_limits(m_services.config))
    , m_joins(m_services.random)
    , m_sync_cooldown(m_services.random, m_services.clock, m_services.config.sync_cooldown)
    , m_relay(std::make_shared<RelayShared>())
    , m_relay_presence(m_services.relay_presence ? m_services.relay_presence : no_relay_presence())
    , m_presence(m_services.random, m_services.clock, m_group, m_lan_peers, *m_relay_presence,
          m_services.config.presence, backoff_series(m_services.config))
    , m_tasks(m_services.executor)
{
}

std::shared_ptr<AppCore> AppCore::create(CoreServices services, Parts parts)
{
    auto handle = services.handle;
    auto core = std::make_shared<AppCore>(std::move(services), std::move(parts));
    if (handle) handle->fill(core);
    return core;
}

AppCore::~AppCore()
{
    shutdown();
}

void AppCore::shutdown()
{
    if (m_shut_down.exchange(true)) return;
    // Queued before the exit is asked for, so the injection worker still takes them: once it sees
    // the exit it drains only for a short while, and a release posted later could miss it and
    // leave a key held on this desktop.
    ports().input->show_cursor();
    ports().input->release_remote_held_input();
    request_exit();
    ports().network->stop_discovery();
    // What a sender pressed in the meantime (normally nothing).
    ports().input->release_remote_held_input();
    m_tasks.close_and_cancel();
    if (!m_tasks.wait_idle(config().shutdown_wait))
        VELMORA_WARN(log_targets::core, "{} core tasks did not end in time", m_tasks.running());
    // Threads watch exit_requested.
    m_lifecycle.join_threads();
    if (m_udp_socket) {
        boost::system::error_code ignored;
        m_udp_socket->close(ignored);
    }
}

} // namespace velmora::core
