#include "model/payload/events.hpp"
#include "model/payload/snapshot_parts.hpp"

#include <gtest/gtest.h>

namespace velmora::model {
namespace {

using namespace std::chrono_literals;

TEST(NearbyAddress, OneFormForBothFamilies)
{
    EXPECT_EQ(nearby_address_text("192.168.1.20", 52000), "192.168.1.20:52000");
    EXPECT_EQ(nearby_address_text("fe80::1", 4242), "fe80::1:4242") << "IPv6 without brackets";
    EXPECT_EQ(nearby_address_text("10.0.0.1", 0), "10.0.0.1:0");
}

TEST(PayloadEnums, FrontEndNames)
{
    EXPECT_EQ(enum_name(CapabilityStatus::PermissionNeeded), "permission-needed");
    EXPECT_EQ(enum_name(ConnectionPath::DirectInternet), "direct-internet");
    EXPECT_EQ(enum_name(RelayStatus::Error), "error");
    EXPECT_EQ(enum_name(ScreenEdge::TopLeft), "top-left");
    EXPECT_EQ(enum_name(ScreenEdge::BottomRight), "bottom-right");
    EXPECT_EQ(screen_edge_log_name(ScreenEdge::TopLeft), "TopLeft") << "logs use the variant names";
    EXPECT_EQ(fmt::format("{}", ScreenEdge::BottomLeft), "BottomLeft");
    EXPECT_EQ(variant_count<ScreenEdge>, 8u);
}

TEST(VideoFrameEvent, JpegAsPaddedStandardBase64)
{
    struct Row {
        std::vector<std::uint8_t> jpeg;
        std::string base64;
        const char* reason;
    };
    const Row rows[] = {
        { {}, "", "empty image" },
        { { 0xff, 0xd8, 0xff }, "/9j/", "JPEG start marker, no padding needed" },
        { { 0xff, 0xd8, 0xff, 0xe0 }, "/9j/4A==", "two padding characters" },
        { { 0xfb, 0xff, 0xbf, 0x00, 0x00 },
            "+/+/AAA=", "standard alphabet: '+' and '/', one padding character" },
    };
    for (const auto& row : rows) {
        const auto event = make_video_frame_event("lease", "target", 1, 2, 3, 4, row.jpeg);
        EXPECT_EQ(event.jpegBase64, row.base64) << row.reason;
        EXPECT_EQ(event.frameId, 1u);
        EXPECT_EQ(event.height, 4u);
    }
}

TEST(RemoteCursorEvent, CarriesTheCursorUnchanged)
{
    const Cursor cursor { "lease-1", 0.25, 1.5, true };
    EXPECT_EQ(remote_cursor_event(cursor), (RemoteCursorEvent { "lease-1", 0.25, 1.5, true }));
}

} // namespace
} // namespace velmora::model
