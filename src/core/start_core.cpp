#include "core/start_core.hpp"

#include "base/log.hpp"
#include "core/state_repair.hpp"
#include "core/trust.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <filesystem>

namespace velmora::core {
namespace {

namespace asio = boost::asio;

Error system_error(const boost::system::error_code& code)
{
    return Error(code.message());
}

Result<asio::ip::address> bind_address(const CoreConfig& config)
{
    boost::system::error_code code;
    auto address = asio::ip::make_address(config.bind_address, code);
    if (code) return fail(system_error(code));
    return address;
}

Result<async::TcpAcceptor> bind_listener(const async::Executor& executor, const CoreConfig& config)
{
    auto address = bind_address(config);
    if (!address) return fail(std::move(address.error()));
    asio::ip::tcp::endpoint endpoint(*address, config.tcp_port);
    async::TcpAcceptor acceptor(executor);
    boost::system::error_code code;
    if (acceptor.open(endpoint.protocol(), code); code) return fail(system_error(code));
    if (acceptor.bind(endpoint, code); code) return fail(system_error(code));
    if (acceptor.listen(asio::socket_base::max_listen_connections, code); code)
        return fail(system_error(code));
    return acceptor;
}

Result<std::shared_ptr<async::UdpSocket>> bind_udp(const async::Executor& executor, const CoreConfig& config)
{
    auto address = bind_address(config);
    if (!address) return fail(std::move(address.error()));
    asio::ip::udp::endpoint endpoint(*address, config.udp_port);
    auto socket = std::make_shared<async::UdpSocket>(executor);
    boost::system::error_code code;
    if (socket->open(endpoint.protocol(), code); code) return fail(system_error(code));
    if (socket->bind(endpoint, code); code) return fail(system_error(code));
    return socket;
}

template <typename Socket> Result<std::uint16_t> local_port(const Socket& socket)
{
    boost::system::error_code code;
    auto endpoint = socket.local_endpoint(code);
    if (code) return fail(system_error(code));
    return endpoint.port();
}

} // namespace

async::Task<Result<StartedCore>> start_core(StartServices start, CoreServices services)
{
    auto path = model::persisted_state_path(start.environment, start.folders, start.files);
    if (!path) co_return fail(std::move(path.error()));

    // Before anything is read: two processes saving one state.json through the same temporary
    // name leave it empty or invalid.
    auto lock = start.locker.try_lock_exclusive(path->parent_path() / services.config.lock_file_name);
    if (!lock) {
        if (lock.error().failure == model::LockFailure::HeldElsewhere) co_return fail(already_running_text);
        co_return fail(
            Error::wrap("could not lock the Velmora data directory", std::move(lock.error().error)));
    }

    std::shared_ptr<SavedStateStore> store = start.store;
    if (!store)
        store = make_state_file_store(model::StateFileServices {
            start.files, start.protector, start.environment, start.host_name, services.random });

    std::error_code exists_error;
    const bool first_start = !std::filesystem::exists(*path, exists_error) && !exists_error;
    auto state = store->load(*path);
    if (!state) co_return fail(std::move(state.error()));

    if (repair_saved_state(*state, start.displays.list_local_displays()) == StateRepairOutcome::Changed) {
        if (auto saved = store->save(*path, *state); !saved) co_return fail(std::move(saved.error()));
    }

    auto key = model::private_key_from_text(state->device.privateKey.view());
    if (!key) co_return fail(Error::wrap(invalid_private_key_text, std::move(key.error())));

    auto listener = bind_listener(services.executor, services.config);
    if (!listener) co_return fail(std::move(listener.error()));
    auto tcp_port = local_port(*listener);
    if (!tcp_port) co_return fail(std::move(tcp_port.error()));

    auto udp_socket = bind_udp(services.executor, services.config);
    if (!udp_socket) co_return fail(std::move(udp_socket.error()));
    auto udp_port = local_port(**udp_socket);
    if (!udp_port) co_return fail(std::move(udp_port.error()));

    AppCore::Parts parts;
    parts.state_path = std::move(*path);
    parts.data_directory_lock = std::move(*lock);
    parts.store = std::move(store);
    parts.persisted = std::move(*state);
    parts.static_key = std::move(*key);
    parts.udp_socket = std::move(*udp_socket);
    parts.tcp_port = *tcp_port;
    parts.udp_port = *udp_port;
    auto core = AppCore::create(std::move(services), std::move(parts));
    VELMORA_INFO(log_targets::core, "core started as {} on TCP port {}, UDP port {}",
        core->group().lock()->device.identity.id, core->tcp_port(), core->udp_port());
    co_return StartedCore { std::move(core), std::move(*listener), first_start };
}

} // namespace velmora::core
