// A stand-in node for end-to-end discovery tests: run inside a namespace, it advertises, browses
// and beacons with the discovery library and the system's Avahi, driven by lines on standard
// input, and reports what it finds as JSON lines on standard output.
//
//   identity                  -> {"event":"identity","id":...,"name":...,"publicKey":...}
//   name <text>               sets the device name (the next advertise uses it)
//   group <id> <count> <name> sets the advertised group
//   advertise                 -> {"event":"advertised"} or {"event":"last_error","text":...}
//   browse                    starts the browser; each sighting -> {"event":"sighting","via":"mdns",...}
//   beacon                    starts the beacon; each sighting -> {"event":"sighting","via":"beacon",...}
//   stop                      unregisters and shuts the daemon down -> {"event":"stopped"}
//   busy-stop                 shuts the daemon down while threads keep calling it, then calls it
//                             once more -> {"event":"busy-stopped","calls":N,"late":{...}}
//   quit
//
// Options: --tcp-port N --udp-port N --beacon-interval-ms N --renew-ms N.

#include "base/async/runtime.hpp"
#include "base/async/spawn.hpp"
#include "base/log.hpp"
#include "discovery/lan_advertiser.hpp"
#include "discovery/lan_beacon_task.hpp"
#include "discovery/mdns_browser.hpp"
#include "discovery/mdns_names.hpp"
#include "model/device_key.hpp"
#include "platform/mdns_daemon.hpp"
#include "platform/network_interfaces.hpp"

#include <atomic>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

using namespace velmora;

namespace {

std::mutex output_mutex;

void emit(const nlohmann::json& line)
{
    std::lock_guard lock(output_mutex);
    std::cout << line.dump() << std::endl;
}

class Peer final : public discovery::LanBeaconHost,
                   public discovery::MdnsBrowserHost,
                   public discovery::LastErrorSink {
public:
    bool exiting() const override { return m_exiting.load(); }
    discovery::LocalServiceFacts local_service() const override
    {
        std::lock_guard lock(m_mutex);
        return m_facts;
    }
    void observe_lan_peer(discovery::LanSighting sighting) override
    {
        if (sighting.identity.id == local_service().identity.id) return;
        emit({ { "event", "sighting" }, { "via", m_via.load() ? "mdns" : "beacon" },
            { "id", sighting.identity.id }, { "name", sighting.identity.name },
            { "platform", model::enum_name(sighting.identity.platform) },
            { "publicKey", sighting.identity.publicKey }, { "address", sighting.address.to_string() },
            { "tcpPort", sighting.tcp_port }, { "udpPort", sighting.udp_port },
            { "groupId", sighting.group_id ? nlohmann::json(*sighting.group_id) : nlohmann::json() },
            { "groupName", sighting.group_name ? nlohmann::json(*sighting.group_name) : nlohmann::json() },
            { "groupMemberCount", sighting.group_member_count },
            { "sharingPaused", sighting.sharing_paused } });
    }
    discovery::MdnsStateSlot& mdns_state() override { return m_state; }
    const platform::NetworkInterfaces& network_interfaces() const override { return *m_interfaces; }
    void set_last_error(std::string text) override { emit({ { "event", "last_error" }, { "text", text } }); }

    discovery::LocalServiceFacts m_facts;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_exiting { false };
    // Sightings from the browser thread say mdns; the beacon runs on the runtime. One peer runs
    // both only through two processes, so a flag per process is enough.
    std::atomic<bool> m_via { false };
    discovery::MdnsStateSlot m_state;
    std::unique_ptr<platform::NetworkInterfaces> m_interfaces = platform::make_system_network_interfaces();
};

platform::MdnsServiceDescription busy_description(int n)
{
    return { .type = std::string(discovery::lan_service_type),
        .instance_name = "Busy " + std::to_string(n),
        .host_name = "busy.local.",
        .addresses = {},
        .port = 4000,
        .txt = { { "v", "1" } } };
}

// Every call a discovery task may make, on and on, against a daemon being shut down.
void call_everything(platform::MdnsDaemon& daemon, int n)
{
    platform::MdnsServiceDescription description = busy_description(n);
    (void)daemon.register_service(description);
    (void)daemon.unregister(description.full_name());
    (void)daemon.stop_browse(discovery::lan_service_type);
    (void)daemon.browse(discovery::lan_service_type);
}

std::string outcome(const Result<void>& result)
{
    return result ? "ok" : result.error().chain_text();
}

nlohmann::json busy_stop(const std::shared_ptr<platform::MdnsDaemon>& daemon)
{
    std::atomic<bool> done { false };
    std::atomic<long> calls { 0 };
    std::vector<std::thread> callers;
    for (int n = 0; n < 4; ++n)
        callers.emplace_back([&, n] {
            while (!done.load()) {
                call_everything(*daemon, n);
                calls.fetch_add(1);
            }
        });
    // Let the callers get going before the stop.
    while (calls.load() < 40)
        std::this_thread::yield();
    platform::MdnsAnswer answer = daemon->shutdown();
    answer.wait();
    // Calls still running meet the stop or what is left after it.
    long at_stop = calls.load();
    while (calls.load() < at_stop + 40)
        std::this_thread::yield();
    done = true;
    for (std::thread& caller : callers)
        caller.join();
    auto browsed = daemon->browse(discovery::lan_service_type);
    nlohmann::json late = { { "browse", browsed ? "ok" : browsed.error().chain_text() },
        { "stop_browse", outcome(daemon->stop_browse(discovery::lan_service_type)) },
        { "register", outcome(daemon->register_service(busy_description(9))) },
        { "unregister", outcome(daemon->unregister(busy_description(9).full_name()).get()) },
        { "shutdown", outcome(daemon->shutdown().get()) } };
    return { { "event", "busy-stopped" }, { "calls", calls.load() }, { "late", late } };
}

} // namespace

int main(int argc, char** argv)
{
    LogSettings settings { parse_log_filter("velmora_lib=debug").value_or(LogFilter {}), LogColour::Off };
    replace_logger(settings, [](std::string_view line) { std::cerr << line; });

    discovery::LanBeaconConfig beacon_config;
    discovery::MdnsBrowserConfig browser_config;
    auto peer = std::make_shared<Peer>();
    auto keys = model::generate_device_keypair();
    if (!keys) return 2;
    peer->m_facts.identity.publicKey = model::public_key_text(keys->public_key);
    peer->m_facts.identity.id = model::device_id_from_public_key(keys->public_key);
    peer->m_facts.identity.name = "Peer";
    peer->m_facts.identity.platform = model::this_platform();
    peer->m_facts.tcp_port = 40000;
    peer->m_facts.udp_port = 40001;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        int value = std::atoi(argv[i + 1]);
        if (option == "--tcp-port") peer->m_facts.tcp_port = static_cast<std::uint16_t>(value);
        if (option == "--udp-port") peer->m_facts.udp_port = static_cast<std::uint16_t>(value);
        if (option == "--beacon-interval-ms") beacon_config.interval = std::chrono::milliseconds(value);
        if (option == "--renew-ms") browser_config.renew_every = std::chrono::milliseconds(value);
    }

    async::Runtime runtime(async::RuntimeConfig { 2, 1 });
    std::optional<async::ProgramThread> browser;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "identity") {
            auto facts = peer->local_service();
            emit({ { "event", "identity" }, { "id", facts.identity.id }, { "name", facts.identity.name },
                { "publicKey", facts.identity.publicKey },
                { "instance", discovery::lan_full_name(facts.identity) } });
        } else if (command == "name") {
            std::string name;
            std::getline(words >> std::ws, name);
            std::lock_guard lock(peer->m_mutex);
            peer->m_facts.identity.name = name;
        } else if (command == "group") {
            discovery::AdvertisedGroup group;
            words >> group.id >> group.member_count;
            std::getline(words >> std::ws, group.name);
            std::lock_guard lock(peer->m_mutex);
            peer->m_facts.group = group;
        } else if (command == "daemon") {
            auto daemon = platform::make_system_mdns_daemon();
            if (!daemon) {
                emit({ { "event", "error" },
                    { "text", "could not start local discovery: " + daemon.error().chain_text() } });
                continue;
            }
            auto receiver = (*daemon)->browse(discovery::lan_service_type);
            if (!receiver) {
                emit({ { "event", "error" }, { "text", receiver.error().chain_text() } });
                continue;
            }
            peer->m_state.with([&](std::optional<discovery::MdnsState>& state) {
                state = discovery::MdnsState { *daemon, *receiver, std::nullopt, {} };
            });
            emit({ { "event", "daemon" } });
        } else if (command == "advertise") {
            discovery::advertise_lan_service(
                peer->local_service(), *peer->m_interfaces, peer->m_state, *peer);
            emit({ { "event", "advertised" } });
        } else if (command == "browse") {
            auto state = peer->m_state.copy();
            if (!state) {
                emit({ { "event", "error" }, { "text", "no daemon" } });
                continue;
            }
            peer->m_via = true;
            std::weak_ptr<Peer> weak = peer;
            auto started = discovery::start_mdns_browser(
                [weak]() -> std::shared_ptr<discovery::MdnsBrowserHost> { return weak.lock(); },
                state->daemon, state->browse_receiver, browser_config);
            if (started) browser = std::move(*started);
            emit({ { "event", "browsing" } });
        } else if (command == "beacon") {
            async::spawn_detached(runtime.executor(),
                discovery::run_lan_beacon(*peer, *peer->m_interfaces, beacon_config), "lan-beacon");
            emit({ { "event", "beaconing" } });
        } else if (command == "stop") {
            // As discovery stops: take the state out, unregister, shut the daemon down.
            auto state = peer->m_state.with(
                [](std::optional<discovery::MdnsState>& slot) { return std::exchange(slot, std::nullopt); });
            if (state) {
                if (state->registered_name) (void)state->daemon->unregister(*state->registered_name);
                state->daemon->shutdown().wait_for(std::chrono::seconds(2));
            }
            emit({ { "event", "stopped" } });
        } else if (command == "busy-stop") {
            auto state = peer->m_state.with(
                [](std::optional<discovery::MdnsState>& slot) { return std::exchange(slot, std::nullopt); });
            if (!state) {
                emit({ { "event", "error" }, { "text", "no daemon" } });
                continue;
            }
            emit(busy_stop(state->daemon));
        } else if (command == "quit") {
            break;
        }
    }
    peer->m_exiting = true;
    if (browser) browser->join();
    return 0;
}
