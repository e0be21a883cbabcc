// Many threads at once on one core: commands, sightings, pings, contacts, notices, lease
// changes, prunes and snapshot builds. Debug builds check the lock order on every lock taken
// (an inversion aborts); the sanitizer builds check for races. Bounded by counts, not time.

#include "base/log_capture.hpp"
#include "core/commands/command_dispatcher.hpp"
#include "core/lan_peers.hpp"
#include "core/snapshot.hpp"
#include "core/status_texts.hpp"
#include "snapshot_fixture.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

TEST(SnapshotStress, ParallelWorkOnOneCoreNeitherDeadlocksNorRaces)
{
    // The notices below are logged as warnings; kept out of the test's output.
    CapturedLog log("warn");
    CoreHarness harness;
    const auto own = identity_of(80, "Own", model::Platform::Linux);
    auto core = fixture_core(harness, own);
    std::vector<model::DeviceIdentity> members;
    std::vector<model::GroupMember> group_members { stored_member(own) };
    for (std::uint64_t seed = 81; seed < 89; ++seed) {
        members.push_back(identity_of(seed, "member " + std::to_string(seed)));
        group_members.push_back(stored_member(members.back()));
    }
    std::vector<model::DeviceIdentity> strangers;
    for (std::uint64_t seed = 100; seed < 164; ++seed)
        strangers.push_back(identity_of(seed, "stranger " + std::to_string(seed)));
    core->modify_persisted([&](model::PersistedState& state) {
        model::PersistedGroup group;
        group.state.id = "stress-group";
        group.state.name = "Stress";
        group.state.members = group_members;
        state.group = std::move(group);
    });
    core::CommandDispatcher dispatcher(core);
    constexpr int rounds = 200;
    std::atomic<int> answers { 0 };

    auto sightings = [&](std::size_t offset) {
        for (int i = 0; i < rounds; ++i) {
            const auto& who = i % 3 == 0 ? members[(offset + i) % members.size()]
                                         : strangers[(offset + i) % strangers.size()];
            auto peer = lan_peer_of(who, "10.0.0.2", static_cast<std::uint16_t>(4000 + i % 7));
            peer.last_seen = harness.clock.now();
            peer.group_id = "stress-group";
            peer.group_name = "Stress";
            core::observe_lan_peer(*core, peer);
        }
    };
    auto pings_and_contacts = [&] {
        for (int i = 0; i < rounds; ++i) {
            const auto& member = members[i % members.size()];
            // As presence records a heartbeat's pause word.
            core->presence().put_pause_report(
                member.id, core::PauseReport { i % 2 == 0, harness.clock.now() });
            core::emit_snapshot(*core);
            (void)core::record_lan_peer_address(
                *core, member.id, { boost::asio::ip::make_address("10.0.0.3"), 4100, 4101 }, 2);
            (void)core::connection_path_to(*core, member.id);
            if (i % 40 == 0) core::expire_lan_contacts(*core);
            harness.clock.advance(50ms);
        }
    };
    auto commands = [&] {
        for (int i = 0; i < rounds; ++i) {
            core::CommandCall call;
            call.name = i % 2 == 0 ? "get_snapshot" : "rename_device";
            if (i % 2 != 0) call.arguments = { { "name", "Renamed" } };
            ASSERT_TRUE(dispatcher.invoke_handler(std::move(call), [&](core::CommandAnswer) { ++answers; }));
            core->modify_persisted([&](model::PersistedState& state) {
                state.settings.sharingPaused = !state.settings.sharingPaused;
                state.group->state.revision += 1;
            });
            core::emit_snapshot(*core);
        }
    };
    auto notices_leases_and_prunes = [&] {
        for (int i = 0; i < rounds; ++i) {
            core::set_last_error(*core, "Remote view stopped: stress " + std::to_string(i));
            core->leases().runtime().with_write([&](core::RuntimeState& runtime) {
                if (i % 2 == 0) {
                    model::VideoLease lease;
                    lease.id = "lease-" + std::to_string(i);
                    lease.viewerDeviceId = own.id;
                    lease.targetDeviceId = members[0].id;
                    runtime.video_lease = lease;
                } else {
                    runtime.video_lease.reset();
                }
            });
            const auto& member = members[i % members.size()];
            if (i % 2 == 0)
                harness.relay_presence->put(member.id, member.publicKey);
            else
                harness.relay_presence->remove(member.id);
            core::clear_last_error_with_prefix(*core, "Remote view stopped: ");
            if (i % 50 == 0) (void)core::prune_lan_peers_once(*core);
        }
    };
    auto builds = [&] {
        for (int i = 0; i < rounds; ++i) {
            auto snapshot = core::build_snapshot(*core);
            EXPECT_EQ(snapshot.group->members.size(), group_members.size());
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(sightings, 0);
    threads.emplace_back(sightings, 17);
    threads.emplace_back(pings_and_contacts);
    threads.emplace_back(commands);
    threads.emplace_back(notices_leases_and_prunes);
    threads.emplace_back(builds);
    threads.emplace_back(builds);
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(core->tasks().wait_idle(10s));
    EXPECT_EQ(answers.load(), rounds);
    EXPECT_GT(harness.recording.shell->events().size(), 0u);
    EXPECT_LE(core->snapshot_emitter().last_emitted(), core->counters().snapshot_sequence.load());
    core->shutdown();
}

} // namespace
} // namespace velmora::testing
