// A nearby computer is listed online while its last sighting is at most the presence window
// old, with the age of that sighting in whole milliseconds.

#include "core/snapshot_rules.hpp"

#include <gtest/gtest.h>

namespace velmora::core {
namespace {

using namespace std::chrono_literals;

TEST(NearbyOnline, OnlineWindowAndAge)
{
    const Instant now = Instant {} + 1000h;
    struct Row {
        Duration seen_before_snapshot;
        bool online;
        std::uint64_t last_seen_ms;
        const char* reason;
    };
    const Row rows[] = {
        { 0ms, true, 0, "seen at the snapshot instant" },
        { 1ms, true, 1, "just seen" },
        { 15'999ms, true, 15'999, "inside the window" },
        { 16'000ms, true, 16'000, "exactly 16 s still counts as online" },
        { 16'001ms, false, 16'001, "16.001 s is offline" },
        { 16'000'500us, false, 16'000, "past 16 s is offline though the truncated age reads 16000" },
        { 16s + 1ns, false, 16'000, "one nanosecond past the window is offline" },
        { 1h, false, 3'600'000, "long gone" },
        { -5s, true, 0, "a sighting in the future has age 0" },
    };
    for (const Row& row : rows) {
        TextMap<LanPeer> table;
        LanPeer peer;
        peer.id = "nearby";
        peer.last_seen = now - row.seen_before_snapshot;
        table.emplace(peer.id, peer);
        const auto devices = nearby_devices_locked(table, now, PresenceConfig {});
        ASSERT_EQ(devices.size(), 1u) << row.reason;
        EXPECT_EQ(devices[0].online, row.online) << row.reason;
        EXPECT_EQ(devices[0].lastSeenMs, row.last_seen_ms) << row.reason;
    }
    const PresenceConfig shrunk { 10ms };
    TextMap<LanPeer> table;
    LanPeer peer;
    peer.id = "nearby";
    peer.last_seen = now - 11ms;
    table.emplace(peer.id, peer);
    EXPECT_FALSE(nearby_devices_locked(table, now, shrunk).at(0).online) << "the window is configurable";
}

} // namespace
} // namespace velmora::core
