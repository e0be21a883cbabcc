// Building the front end's snapshot from a core of 64 members with 500 computers nearby, and
// writing it, as every sighting does. snapshot_build is the whole build plus the write;
// snapshot_build_baseline writes the same finished snapshot record alone.

#include "base/async/runtime.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "core/app_core.hpp"
#include "core/ports/inert_ports.hpp"
#include "core/snapshot.hpp"
#include "model/device_key.hpp"
#include "model/payload/payload_json.hpp"
#include "support/fake_relay_presence.hpp"
#include "support/recording_ports.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/ip/address.hpp>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace velmora;

constexpr int member_count = 64;
constexpr int nearby_count = 500;
constexpr int nearby_group_count = 8;
const model::DateTime wall_now { 1'741'064'767, 0 };

model::DeviceIdentity identity_of(SeededRandom& random, std::string name)
{
    auto pair = model::generate_device_keypair(random);
    return { model::device_id_from_public_key(pair->public_key), std::move(name), model::Platform::Windows,
        model::public_key_text(pair->public_key) };
}

std::string computer_name(int index)
{
    switch (index % 8) {
    case 1:
        return "Büro-Laptop " + std::to_string(index);
    case 3:
        return "会議室 " + std::to_string(index);
    case 5:
        return "ÉCRAN \"" + std::to_string(index) + "\"";
    default:
        return "Desk " + std::to_string(index);
    }
}

struct BenchCore {
    async::Runtime runtime { async::RuntimeConfig { 1, 1 } };
    ManualClock clock;
    SeededRandom random { 9 };
    std::shared_ptr<testing::FakeRelayPresence> relay_presence
        = std::make_shared<testing::FakeRelayPresence>();
    std::shared_ptr<core::AppCore> core;

    BenchCore()
    {
        SeededRandom keys(3);
        auto own = identity_of(keys, "This desk");
        core::AppCore::Parts parts;
        parts.persisted.device.identity = own;
        parts.tcp_port = 45123;
        model::PersistedGroup group;
        group.state.id = "5d41402a-bc4b-4a76-b971-9d911017c592";
        group.state.name = "Large group";
        std::vector<model::DeviceIdentity> members;
        for (int i = 0; i < member_count; ++i) {
            auto identity = i == 0 ? own : identity_of(keys, computer_name(i));
            members.push_back(identity);
            group.state.members.push_back({ identity.id, identity.name, identity.platform, identity.publicKey,
                false, false, std::nullopt });
            group.state.layout.push_back(
                { identity.id, static_cast<double>(i % 5), static_cast<double>(i / 5 % 5), 1.0, 1.0,
                    { model::DisplayInfo { "display-0", "DP-1", 0, 0, 2560, 1440, true } } });
        }
        parts.persisted.group = std::move(group);
        auto flags = std::make_shared<core::ProcessFlags>();
        flags->set_permissions_complete(true);
        core::CoreServices services { core::inert_ports(std::make_shared<testing::RecordingShellPort>()),
            flags, clock, random, runtime.executor(), core::CoreConfig {} };
        services.relay_presence = relay_presence;
        core = std::make_shared<core::AppCore>(std::move(services), std::move(parts));

        const auto now = clock.now();
        {
            for (int i = 1; i < nearby_count + 1; ++i) {
                // The members other than this computer are nearby too; the rest are strangers.
                const bool member = i < member_count;
                auto identity
                    = member ? members[static_cast<std::size_t>(i)] : identity_of(keys, computer_name(i));
                core::LanPeer peer;
                peer.id = identity.id;
                peer.name = identity.name;
                peer.public_key = identity.publicKey;
                peer.platform = identity.platform;
                peer.address = { boost::asio::ip::make_address(
                                     "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)),
                    static_cast<std::uint16_t>(40000 + i), static_cast<std::uint16_t>(40001 + i) };
                peer.last_seen = now - std::chrono::milliseconds(i * 40);
                if (member && i % 4 != 0) peer.last_contact = now - std::chrono::milliseconds(i * 100);
                peer.latency_ms = static_cast<std::uint32_t>(i % 30);
                const int group_index = member ? -1 : i % (nearby_group_count + 2);
                if (member) {
                    peer.group_id = "5d41402a-bc4b-4a76-b971-9d911017c592";
                    peer.group_name = "Large group";
                    peer.group_count = member_count;
                } else if (group_index < nearby_group_count) {
                    peer.group_id = "group-" + std::to_string(group_index);
                    peer.group_name = "Nearby group " + std::to_string(group_index);
                    peer.group_count = 12;
                }
                peer.paused = i % 6 == 0;
                core->lan_peers().put(std::move(peer));
            }
        }
        for (int i = 1; i < member_count; i += 2)
            core->presence().put_pause_report(
                members[static_cast<std::size_t>(i)].id, core::PauseReport { i % 3 == 0, now - 2s });
        for (int i = 4; i < member_count; i += 4)
            relay_presence->put(
                members[static_cast<std::size_t>(i)].id, members[static_cast<std::size_t>(i)].publicKey);
    }
    ~BenchCore() { core->shutdown(); }
};

void snapshot_build(benchmark::State& state)
{
    BenchCore bench;
    for (auto _ : state) {
        auto numbered = core::build_numbered_snapshot(*bench.core, wall_now);
        std::string json = model::app_snapshot_json(numbered.snapshot);
        benchmark::DoNotOptimize(json.data());
    }
}

void snapshot_build_baseline(benchmark::State& state)
{
    BenchCore bench;
    const model::AppSnapshot finished = core::build_numbered_snapshot(*bench.core, wall_now).snapshot;
    for (auto _ : state) {
        std::string json = model::app_snapshot_json(finished);
        benchmark::DoNotOptimize(json.data());
    }
}

} // namespace

BENCHMARK(snapshot_build)->Unit(benchmark::kMicrosecond);
BENCHMARK(snapshot_build_baseline)->Unit(benchmark::kMicrosecond);
