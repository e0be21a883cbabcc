// The canonical writer: one shortest form per value, and the golden bytes of whole messages.

#include "protocol/wire/wire_message.hpp"
#include "wire_test_support.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace velmora::protocol {
namespace {

using testing::hex;
using testing::s;

struct WriterRow {
    std::string reason;
    std::function<void(MsgpackWriter&)> write;
    std::string expected_hex;
};

TEST(WireEncode, ShortestForms)
{
    const std::vector<WriterRow> rows {
        { "unsigned 0", [](auto& w) { w.write_unsigned(0); }, "00" },
        { "unsigned 127 is the last positive fixint", [](auto& w) { w.write_unsigned(127); }, "7f" },
        { "unsigned 128 takes uint 8", [](auto& w) { w.write_unsigned(128); }, "cc80" },
        { "port 80", [](auto& w) { w.write_unsigned(80); }, "50" },
        { "port 200", [](auto& w) { w.write_unsigned(200); }, "ccc8" },
        { "port 8080", [](auto& w) { w.write_unsigned(8080); }, "cd1f90" },
        { "port 65535", [](auto& w) { w.write_unsigned(65535); }, "cdffff" },
        { "65536 takes uint 32", [](auto& w) { w.write_unsigned(65536); }, "ce00010000" },
        { "2^32 takes uint 64", [](auto& w) { w.write_unsigned(4294967296); }, "cf0000000100000000" },
        { "signed 0 is written as unsigned", [](auto& w) { w.write_signed(0); }, "00" },
        { "signed 1920 is written as unsigned", [](auto& w) { w.write_signed(1920); }, "cd0780" },
        { "signed -1", [](auto& w) { w.write_signed(-1); }, "ff" },
        { "signed -32 is the last negative fixint", [](auto& w) { w.write_signed(-32); }, "e0" },
        { "signed -33", [](auto& w) { w.write_signed(-33); }, "d0df" },
        { "signed -128", [](auto& w) { w.write_signed(-128); }, "d080" },
        { "signed -129", [](auto& w) { w.write_signed(-129); }, "d1ff7f" },
        { "signed -1920", [](auto& w) { w.write_signed(-1920); }, "d1f880" },
        { "signed -32769", [](auto& w) { w.write_signed(-32769); }, "d2ffff7fff" },
        { "signed -2^31 - 1", [](auto& w) { w.write_signed(-2147483649LL); }, "d3ffffffff7fffffff" },
        { "float 0.0 takes nine bytes", [](auto& w) { w.write_f64(0.0); }, "cb0000000000000000" },
        { "float 1.0 stays a float", [](auto& w) { w.write_f64(1.0); }, "cb3ff0000000000000" },
        { "booleans", [](auto& w) { w.write_bool(false), w.write_bool(true); }, "c2c3" },
        { "nil", [](auto& w) { w.write_nil(); }, "c0" },
        { "empty text", [](auto& w) { w.write_str(""); }, "a0" },
        { "31-byte text is a fixstr", [](auto& w) { w.write_str(std::string(31, 'a')); },
            "bf" + testing::repeat("61", 31) },
        { "byte 127", [](auto& w) { w.write_byte_array(std::vector<std::uint8_t> { 127 }); }, "917f" },
        { "byte 128", [](auto& w) { w.write_byte_array(std::vector<std::uint8_t> { 128 }); }, "91cc80" },
        { "empty byte sequence", [](auto& w) { w.write_byte_array(std::vector<std::uint8_t> {}); }, "90" },
        { "jpeg start",
            [](auto& w) {
                w.write_byte_array(std::vector<std::uint8_t> { 0xff, 0xd8, 0xff });
            },
            "93ccffccd8ccff" },
        { "15 elements in a fixarray", [](auto& w) { w.write_array_header(15); }, "9f" },
        { "16 elements take array 16", [](auto& w) { w.write_array_header(16); }, "dc0010" },
        { "65536 elements take array 32", [](auto& w) { w.write_array_header(65536); }, "dd00010000" },
        { "15 entries in a fixmap", [](auto& w) { w.write_map_header(15); }, "8f" },
        { "16 entries take map 16", [](auto& w) { w.write_map_header(16); }, "de0010" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        MsgpackWriter writer;
        row.write(writer);
        EXPECT_EQ(hex(writer.bytes()), row.expected_hex);
    }
}

TEST(WireEncode, TextLengthForms)
{
    const std::vector<std::pair<std::size_t, std::string>> rows {
        { 31, "bf" },
        { 32, "d920" },
        { 255, "d9ff" },
        { 256, "da0100" },
        { 65535, "daffff" },
        { 65536, "db00010000" },
    };
    for (const auto& [length, header] : rows) {
        SCOPED_TRACE(length);
        MsgpackWriter writer;
        writer.write_str(std::string(length, 'x'));
        EXPECT_EQ(hex(writer.bytes()).substr(0, header.size()), header);
        EXPECT_EQ(writer.bytes().size(), header.size() / 2 + length);
    }
}

TEST(WireEncode, VideoPathProbeGolden)
{
    auto bytes = encode_wire_message(VideoPathProbeMessage { "ab" });
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 29u);
    EXPECT_EQ(hex(*bytes), "81ae566964656f5061746850726f626581a870726f62655f6964a26162");
}

TEST(WireEncode, AbsentOptionalsKeepTheirKeys)
{
    JoinDecisionMessage decision;
    decision.request_id = "r";
    decision.sender = model::DeviceIdentity { "i", "n", model::Platform::Linux, "k" };
    decision.reply_tcp_port = 80;
    decision.reply_udp_port = 8080;
    auto bytes = encode_wire_message(decision);
    ASSERT_TRUE(bytes.has_value());
    const std::string identity
        = "84" + s("id") + s("i") + s("name") + s("n") + s("platform") + s("linux") + s("publicKey") + s("k");
    EXPECT_EQ(hex(*bytes),
        "81" + s("JoinDecision") + "87" + s("request_id") + s("r") + s("approved") + "c2" + s("reason") + "c0"
            + s("package") + "c0" + s("sender") + identity + s("reply_tcp_port") + "50" + s("reply_udp_port")
            + "cd1f90");
}

TEST(WireEncode, GroupStateLeavesOutAbsentPolicyAndEmptyRemovals)
{
    model::GroupState state { "g", "n", 1 };
    auto bare = encode_wire_value(state);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(hex(*bare),
        "85" + s("id") + s("g") + s("name") + s("n") + s("revision") + "01" + s("members") + "90"
            + s("layout") + "90");

    state.internet = model::GroupInternetPolicy { true, false, 5, "d" };
    state.removed.push_back(model::RemovedMember { "k", 7 });
    auto full = encode_wire_value(state);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->front(), 0x87);
}

TEST(WireEncode, SixteenDisplaysTakeArray16)
{
    PingMessage ping { 1, std::vector<model::DisplayInfo>(16), true };
    auto bytes = encode_wire_message(ping);
    ASSERT_TRUE(bytes.has_value());
    const std::string text = hex(*bytes);
    EXPECT_NE(text.find(s("displays") + "dc0010"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "c3");
}

TEST(WireEncode, EnumsAreNamesOrOneEntryMaps)
{
    model::DatagramPayload payload;
    payload.sequence = 1;
    payload.event = model::RemoteInput { model::ScreenshotSelection {} };
    auto screenshot = encode_wire_message(payload);
    ASSERT_TRUE(screenshot.has_value());
    EXPECT_TRUE(hex(*screenshot).ends_with(s("event") + "81" + s("Input") + s("ScreenshotSelection")));

    payload.event = model::RemoteInput { model::KeyInput { model::Key::unknown(124), true } };
    auto unknown = encode_wire_message(payload);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_NE(
        hex(*unknown).find(s("key") + "81" + s("Unknown") + "7c" + s("down") + "c3"), std::string::npos);

    payload.event = model::RemoteInput { model::ButtonInput { model::ButtonName::Middle, false } };
    auto button = encode_wire_message(payload);
    ASSERT_TRUE(button.has_value());
    EXPECT_NE(hex(*button).find(s("button") + s("Middle") + s("down") + "c2"), std::string::npos);
}

} // namespace
} // namespace velmora::protocol
