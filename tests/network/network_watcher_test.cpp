// The network watcher: the address set it keeps, the lost rule, resumes told by either clock,
// and the task on a started core with a driven monotonic clock and a wall clock set by hand.
#include "base/log_capture.hpp"
#include "core/lan_peers.hpp"
#include "core/support/core_harness.hpp"
#include "network/network_watcher.hpp"
#include "platform/sim/fixed_network_interfaces.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace velmora::network {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;
using platform::interface_address;
using velmora::testing::eventually;

AddressSet addresses_of(std::initializer_list<const char*> texts)
{
    AddressSet set;
    for (const char* text : texts)
        set.insert(make_address(text));
    return set;
}

TEST(InterfaceAddresses, LoopbackIsLeftOutAndLinkLocalKept)
{
    platform::FixedNetworkInterfaces interfaces({ interface_address("lo", "127.0.0.1", "255.0.0.0"),
        interface_address("lo", "127.0.1.1", "255.0.0.0"), interface_address("lo", "::1", "ffff::"),
        interface_address("eth0", "10.0.0.2", "255.255.255.0"),
        interface_address("eth0", "169.254.3.4", "255.255.0.0"),
        interface_address("eth0", "fe80::1", "ffff:ffff:ffff:ffff::"),
        interface_address("eth1", "10.0.0.2", "255.255.255.0") });
    EXPECT_EQ(
        current_interface_addresses(interfaces), addresses_of({ "10.0.0.2", "169.254.3.4", "fe80::1" }));
    interfaces.fail_with(Error::from_text(ErrorKind::Unavailable, "no listing"));
    EXPECT_FALSE(current_interface_addresses(interfaces));
}

TEST(InterfaceAddresses, OnlyAMissingRoutableIpv4AddressIsLost)
{
    struct Case {
        AddressSet before;
        AddressSet after;
        bool lost;
    };
    const Case cases[] = {
        { addresses_of({ "10.0.0.2" }), addresses_of({ "10.0.0.2", "10.0.0.3" }), false },
        { addresses_of({ "10.0.0.2", "10.0.0.3" }), addresses_of({ "10.0.0.3" }), true },
        { addresses_of({ "10.0.0.2", "fd00::2" }), addresses_of({ "10.0.0.2" }), false },
        { addresses_of({ "10.0.0.2", "169.254.9.9" }), addresses_of({ "10.0.0.2" }), false },
        { addresses_of({ "127.0.0.5" }), addresses_of({}), false },
        { addresses_of({}), addresses_of({ "10.0.0.2" }), false },
        { addresses_of({ "192.168.1.4" }), addresses_of({ "::ffff:192.168.1.4" }), true },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(lost_ipv4_address(entry.before, entry.after), entry.lost)
            << ::testing::PrintToString(entry.before) << " -> " << ::testing::PrintToString(entry.after);
}

// One pass after another, with both clocks and the listing under the test's hand.
class WatchPasses : public ::testing::Test {
protected:
    std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point(1'700'000'000s);
    std::chrono::steady_clock::time_point mono = std::chrono::steady_clock::time_point(1000h);
    std::optional<AddressSet> listed = addresses_of({ "10.0.0.2", "fd00::2" });
    NetworkWatch watch { NetworkWatcherConfig {}, [this] { return listed; }, wall, mono };

    WatchFinding step(std::chrono::milliseconds wall_step, std::chrono::milliseconds mono_step)
    {
        wall += wall_step;
        mono += mono_step;
        return watch.pass(wall, mono);
    }
    static bool resumed(const WatchFinding& finding) { return std::holds_alternative<WatchResumed>(finding); }
    static bool quiet(const WatchFinding& finding) { return std::holds_alternative<std::monostate>(finding); }
};

TEST_F(WatchPasses, AddressesAreComparedEveryTwoSeconds)
{
    listed = addresses_of({ "10.0.0.2", "10.0.0.3", "fd00::2" });
    EXPECT_TRUE(quiet(step(1s, 1s))); // the check is not due yet
    auto second = step(1s, 1s);
    const auto* changed = std::get_if<WatchAddressesChanged>(&second);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->lost);
    EXPECT_EQ(*changed->addresses, *listed);
    EXPECT_TRUE(quiet(step(1s, 1s)));
    EXPECT_TRUE(quiet(step(1s, 1s))); // the same set again

    listed = addresses_of({ "10.0.0.3" });
    step(1s, 1s);
    auto lost = step(1s, 1s);
    ASSERT_TRUE(std::holds_alternative<WatchAddressesChanged>(lost));
    EXPECT_TRUE(std::get<WatchAddressesChanged>(lost).lost);
}

TEST_F(WatchPasses, AGapOfMoreThanSixSecondsOnEitherClockIsAResume)
{
    struct Case {
        std::chrono::milliseconds wall_step;
        std::chrono::milliseconds mono_step;
        bool resume;
    };
    const Case cases[] = {
        { 6000ms, 1000ms, false }, // exactly six seconds is not a gap
        { 6001ms, 1000ms, true }, // the wall clock set forward
        { 1000ms, 6001ms, true }, // the monotonic clock ran on while the task did not
        { -3600s, 1000ms, false }, // the wall clock set back an hour
        { 60s, 60s, true }, // suspended for a minute
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(resumed(step(entry.wall_step, entry.mono_step)), entry.resume)
            << entry.wall_step.count() << " ms wall, " << entry.mono_step.count() << " ms monotonic";
        // Two more passes settle the address check before the next case.
        step(1s, 1s);
        step(1s, 1s);
    }
}

TEST_F(WatchPasses, AResumeTakesTheNewSetWithoutReportingAChange)
{
    listed = addresses_of({ "10.0.0.9" });
    EXPECT_TRUE(resumed(step(30s, 30s)));
    EXPECT_TRUE(quiet(step(1s, 1s)));
    EXPECT_TRUE(quiet(step(1s, 1s))); // compared with the set stored at the resume
}

TEST_F(WatchPasses, AListingThatAlwaysFailsGivesNoChangeButResumesStillShow)
{
    listed.reset();
    NetworkWatch failing { NetworkWatcherConfig {}, [this] { return listed; }, wall, mono };
    for (int pass = 0; pass < 5; ++pass) {
        wall += 1s;
        mono += 1s;
        EXPECT_TRUE(quiet(failing.pass(wall, mono)));
    }
    wall += 10s;
    mono += 10s;
    EXPECT_TRUE(resumed(failing.pass(wall, mono)));
    // The set stayed empty, so a first good listing is a change that loses nothing.
    listed = addresses_of({ "10.0.0.2" });
    wall += 2s;
    mono += 2s;
    auto found = failing.pass(wall, mono);
    ASSERT_TRUE(std::holds_alternative<WatchAddressesChanged>(found));
    EXPECT_FALSE(std::get<WatchAddressesChanged>(found).lost);
}

// The task itself on a started core, with passes a few milliseconds apart and a wall clock the
// test sets; each pass reads the wall clock once, so the test can count passes.
class NetworkWatcherTask : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = harness.start();
        ASSERT_TRUE(started.has_value()) << started.error().chain_text();
        core = started->core;
        interfaces->set({ interface_address("eth0", "10.0.0.2", "255.255.255.0") });
        auto [sender, receiver] = async::make_channel<core::RelayRequest>();
        requests = std::make_unique<core::RelayRequestReceiver>(std::move(receiver));
        NetworkWatcherServices services { interfaces, [this] { return wall_time(); }, { 5ms, 10ms, 6s } };
        auto context = std::make_shared<NetworkContext>();
        context->input_release = core->ports().input;
        core->tasks().spawn(
            watch_network_changes(core, std::move(context), std::move(sender), std::move(services)),
            "watcher");
    }
    void TearDown() override
    {
        if (core) core->shutdown();
        core.reset();
    }

    std::chrono::system_clock::time_point wall_time()
    {
        ++wall_reads;
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(wall_ms.load()));
    }
    std::optional<core::NetworkEventRequest> next_event()
    {
        std::optional<core::NetworkEventRequest> event;
        eventually(
            [&] {
                auto request = requests->try_receive();
                if (request) event = std::get<core::NetworkEventRequest>(std::move(*request));
                return event.has_value();
            },
            20s);
        return event;
    }
    // Lets a few more passes run, then tells whether any of them sent something.
    bool quiet_for_a_few_passes()
    {
        const auto target = wall_reads.load() + 4;
        EXPECT_TRUE(eventually([&] { return wall_reads.load() >= target; }, 20s));
        return requests->queued() == 0;
    }
    std::size_t calls_named(const std::string& name)
    {
        std::size_t count = 0;
        for (const auto& call : harness.recording.log->calls())
            count += call == name;
        return count;
    }

    CapturedLog log { "velmora=info" };
    velmora::testing::CoreHarness harness;
    std::shared_ptr<core::AppCore> core;
    std::shared_ptr<platform::FixedNetworkInterfaces> interfaces
        = std::make_shared<platform::FixedNetworkInterfaces>();
    std::unique_ptr<core::RelayRequestReceiver> requests;
    std::atomic<std::int64_t> wall_ms { 1'700'000'000'000 };
    std::atomic<std::size_t> wall_reads { 0 };
};

TEST_F(NetworkWatcherTask, AWallClockJumpIsAResumeThatReleasesHeldInputAndReachesTheRelay)
{
    core->presence().record_lan_failure("peer");
    ASSERT_TRUE(quiet_for_a_few_passes());
    wall_ms += std::chrono::milliseconds(1h).count();
    auto event = next_event();
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->changed);
    EXPECT_FALSE(event->addresses);
    EXPECT_TRUE(quiet_for_a_few_passes());
    EXPECT_EQ(log.count_containing("this computer resumed from sleep; refreshing network paths"), 1u);
    EXPECT_EQ(calls_named("release_remote_held_input"), 1u);
    EXPECT_FALSE(core->presence().lan_backoff("peer"));
}

TEST_F(NetworkWatcherTask, ASecondAddressIsAChangeThatLosesNothingAndRemovingOneLosesIt)
{
    ASSERT_TRUE(quiet_for_a_few_passes());
    interfaces->set({ interface_address("eth0", "10.0.0.2", "255.255.255.0"),
        interface_address("eth0", "10.0.0.3", "255.255.255.0") });
    auto event = next_event();
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->changed);
    EXPECT_FALSE(event->lost);
    ASSERT_TRUE(event->addresses);
    EXPECT_EQ(event->addresses->size(), 2u);
    EXPECT_TRUE(quiet_for_a_few_passes());
    EXPECT_EQ(log.count_containing("network interfaces changed; refreshing network paths"), 1u);
    EXPECT_EQ(calls_named("release_remote_held_input"), 0u);

    interfaces->set({ interface_address("eth0", "10.0.0.3", "255.255.255.0") });
    event = next_event();
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->lost);
}

TEST_F(NetworkWatcherTask, TheWatcherEndsWhenTheRelayNoLongerListens)
{
    ASSERT_TRUE(quiet_for_a_few_passes());
    requests.reset();
    wall_ms += std::chrono::milliseconds(1h).count();
    // The task is gone once it lets go of the interfaces.
    EXPECT_TRUE(eventually([&] { return interfaces.use_count() == 1; }, 20s));
}

} // namespace
} // namespace velmora::network
